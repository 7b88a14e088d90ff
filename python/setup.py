"""The extension: the engine, the family's descriptors, the kernels and the
transliteration table compiled from the tree this package lies in and
linked into one module, so that it needs nothing installed beside it.

The sources are compiled as the tree's own build compiles a module (C++20,
no exceptions, no RTTI, hidden symbols, a section per function, unused ones
dropped at link), each kernel folder for its instruction set by its own
region; the kernel is chosen when the process first converts.
"""

import concurrent.futures
import os
import platform
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

ENGINE_SOURCES = [
    "generic_iconv/handle_lifecycle.cpp",
    "generic_iconv/call_outcome.cpp",
    "generic_iconv/illegal_text.cpp",
    "generic_iconv/conversion_loop.cpp",
    "generic_iconv/escape_restoration.cpp",
    "generic_iconv/escape_lookalikes.cpp",
    "generic_iconv/character_policies.cpp",
    "generic_iconv/composite.cpp",
    "generic_iconv/target_output.cpp",
    "generic_iconv/flush_reset.cpp",
    "generic_iconv/input_queries.cpp",
    "generic_iconv/translit_library_path.cpp",
    "encodings/encoding_common.cpp",
    "encodings/UCS-4.cpp",
    "encodings/UTF-8.cpp",
    "encodings/GB2312.cpp",
    "encodings/GBK.cpp",
    "encodings/GB18030.cpp",
    "encodings/BIG5.cpp",
    "encodings/BIG5-HKSCS.cpp",
    "encodings/family.cpp",
    "encodings/euc_cn_wide_chars.cpp",
    "translit/cjkv_translit.cpp",
    "translit/cjkv_translit_tables.cpp",
]
C_SOURCES = ["platform/assert_c99.c"]


def vector_kernels():
    return platform.machine().lower() in ("x86_64", "amd64")


def kernel_sources():
    folders = ["kernels"]
    kernels = os.path.join(ROOT, "kernels")
    for name in sorted(os.listdir(kernels)):
        if os.path.isdir(os.path.join(kernels, name)) and (vector_kernels() or name == "scalar"):
            if name != "generic":
                folders.append("kernels/" + name)
    found = []
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if name.endswith(".cpp"):
                found.append(folder + "/" + name)
    return found


MODULE_FLAGS = ["-fvisibility=hidden", "-ffunction-sections", "-fdata-sections", "-O2"]
CXX_FLAGS = ["-std=c++20", "-fno-exceptions", "-fno-rtti", "-fvisibility-inlines-hidden"]


class build_engine_ext(build_ext):
    """Compiles the tree's sources into objects of the build directory and
    links them into the extension."""

    def build_extension(self, ext):
        if not os.path.isfile(os.path.join(ROOT, "generic_iconv", "conversion_loop.h")):
            raise SystemExit("icvcodecs builds from the project's tree: "
                             f"no engine sources in {ROOT}")
        objects_dir = os.path.join(self.build_temp, "engine")
        include = [ROOT, os.path.join(ROOT, "include")]
        macros = [("ICONV_VECTOR_KERNELS", "1" if vector_kernels() else "0"),
                  # The table is linked in: no handle loads a library.
                  ("ICONV_TRANSLIT_LIBRARY_PATH", '"/nonexistent/cjkv_translit.so.1"')]
        jobs = []
        for sources, extra in (
            (ENGINE_SOURCES, MODULE_FLAGS + CXX_FLAGS),
            (kernel_sources(), MODULE_FLAGS + CXX_FLAGS + ["-falign-functions=64"]),
            (C_SOURCES, MODULE_FLAGS + ["-std=c11"]),
        ):
            jobs += [(os.path.join(ROOT, s), extra) for s in sources]

        def compile_one(job):
            source, extra = job
            return self.compiler.compile([source], output_dir=objects_dir, macros=macros,
                                         include_dirs=include, extra_postargs=extra,
                                         debug=self.debug)

        # One compiler a processor (at most 8): each source is a process of
        # its own, and the module's pairings take longest.
        workers = min(8, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            objects = [o for objs in pool.map(compile_one, jobs) for o in objs]
        ext.extra_objects = objects
        ext.include_dirs = include
        ext.extra_compile_args = MODULE_FLAGS + CXX_FLAGS
        ext.extra_link_args = ["-Wl,--gc-sections", "-Wl,-Bsymbolic",
                               "-Wl,--version-script=" + os.path.join(HERE, "src", "extension.map")]
        # The compiler of C++ links it, with its library.
        if self.compiler.compiler_type == "unix":
            cxx = sysconfig.get_config_var("CXX") or "g++"
            self.compiler.set_executable("linker_so", cxx.split() + self.compiler.linker_so[1:])
        super().build_extension(ext)


setup(
    ext_modules=[Extension("icvcodecs._engine", ["src/icvcodecs/_engine.cpp"], language="c++")],
    cmdclass={"build_ext": build_engine_ext},
)
