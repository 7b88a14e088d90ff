# The family's two tables, the one place that names its encodings and
# pairings; every target built per encoding or per pairing (modules and
# their static forms, exports checks, differential tests, fuzz targets,
# benchmarks) comes from a row here.
#
# Encodings: name|descriptor|traits type|header
#   name        as modules and the converter spell it (also FROM and TO of
#               a module's file name FROM%TO.so)
#   descriptor  the exported encoding_desc
#   traits type what the pairing code and kernels know of the encoding at
#               compile time (encodings/encoding_traits.h)
#   header      where both are declared
set(ICONV_ENCODINGS
  "UCS-4LE|ucs4le_desc|ucs4le_encoding|encodings/UCS-4.h"
  "UTF-8|utf8_desc|utf8_encoding|encodings/UTF-8.h"
  "GB2312|gb2312_desc|gb2312_encoding|encodings/GB2312.h"
  "GBK|gbk_desc|gbk_encoding|encodings/GBK.h"
  "GB18030|gb18030_desc|gb18030_encoding|encodings/GB18030.h"
  "BIG5|big5_desc|big5_encoding|encodings/BIG5.h"
  "BIG5-HKSCS|big5hkscs_desc|big5hkscs_encoding|encodings/BIG5-HKSCS.h")

# Pairings: FROM|TO[|further exports]
# A module FROM%TO.so exports the entry points, the engine functions and
# its two descriptors; the further exports (space-separated) are names of
# its own besides those.
set(ICONV_PAIRINGS
  "UCS-4LE|GB2312|__mbtowc_euc_euccn __wctomb_euc_euccn"
  "GB2312|UCS-4LE|__mbtowc_euc_euccn __wctomb_euc_euccn"
  "UTF-8|GB2312"
  "GB2312|UTF-8"
  "UCS-4LE|GB18030"
  "GB18030|UCS-4LE"
  "UTF-8|GB18030"
  "GB18030|UTF-8"
  "UCS-4LE|GBK"
  "GBK|UCS-4LE"
  "UTF-8|GBK"
  "GBK|UTF-8"
  "UCS-4LE|BIG5"
  "BIG5|UCS-4LE"
  "UTF-8|BIG5"
  "BIG5|UTF-8"
  "GB2312|GBK"
  "GBK|GB2312"
  "GB2312|GB18030"
  "GB18030|GB2312"
  "GBK|GB18030"
  "GB18030|GBK"
  "BIG5|GB2312"
  "GB2312|BIG5"
  "BIG5|GBK"
  "GBK|BIG5"
  "BIG5|GB18030"
  "GB18030|BIG5"
  "UCS-4LE|BIG5-HKSCS"
  "BIG5-HKSCS|UCS-4LE"
  "UTF-8|BIG5-HKSCS"
  "BIG5-HKSCS|UTF-8"
  "BIG5-HKSCS|GB2312"
  "GB2312|BIG5-HKSCS"
  "BIG5-HKSCS|GBK"
  "GBK|BIG5-HKSCS"
  "BIG5-HKSCS|GB18030"
  "GB18030|BIG5-HKSCS"
  "BIG5-HKSCS|BIG5"
  "BIG5|BIG5-HKSCS")

# iconv_encoding_fields(<name> <prefix>): <prefix>_stem (the name in lower
# case without '-', as target names use it), <prefix>_desc,
# <prefix>_traits and <prefix>_header of the encoding called <name>.
function(iconv_encoding_fields name prefix)
  foreach(row IN LISTS ICONV_ENCODINGS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 row_name)
    if(row_name STREQUAL name)
      list(GET fields 1 desc)
      list(GET fields 2 traits)
      list(GET fields 3 header)
      string(TOLOWER "${name}" stem)
      string(REPLACE "-" "" stem "${stem}")
      set(${prefix}_stem "${stem}" PARENT_SCOPE)
      set(${prefix}_desc "${desc}" PARENT_SCOPE)
      set(${prefix}_traits "${traits}" PARENT_SCOPE)
      set(${prefix}_header "${header}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no encoding ${name} in ICONV_ENCODINGS")
endfunction()

# iconv_pairing_fields(<row> <prefix>): of one row of ICONV_PAIRINGS,
#   <prefix>_name    the module's name, FROM%TO
#   <prefix>_stem    the stem of its targets, <from stem>_<to stem>
#                    (ucs4le_gb2312): iconv_<stem>_static, <stem>_module ...
#   <prefix>_from, <prefix>_to            the two encodings' names
#   <prefix>_from_desc, <prefix>_to_desc  their descriptors
#   <prefix>_from_traits, <prefix>_to_traits
#   <prefix>_from_header, <prefix>_to_header
#   <prefix>_from_stem, <prefix>_to_stem
#   <prefix>_exports the further exports, a list
function(iconv_pairing_fields row prefix)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 from)
  list(GET fields 1 to)
  set(exports "")
  list(LENGTH fields columns)
  if(columns GREATER 2)
    list(GET fields 2 exports)
    string(REPLACE " " ";" exports "${exports}")
  endif()
  iconv_encoding_fields("${from}" f)
  iconv_encoding_fields("${to}" t)
  set(${prefix}_name "${from}%${to}" PARENT_SCOPE)
  set(${prefix}_stem "${f_stem}_${t_stem}" PARENT_SCOPE)
  set(${prefix}_from "${from}" PARENT_SCOPE)
  set(${prefix}_to "${to}" PARENT_SCOPE)
  set(${prefix}_from_desc "${f_desc}" PARENT_SCOPE)
  set(${prefix}_to_desc "${t_desc}" PARENT_SCOPE)
  set(${prefix}_from_traits "${f_traits}" PARENT_SCOPE)
  set(${prefix}_to_traits "${t_traits}" PARENT_SCOPE)
  set(${prefix}_from_header "${f_header}" PARENT_SCOPE)
  set(${prefix}_to_header "${t_header}" PARENT_SCOPE)
  set(${prefix}_from_stem "${f_stem}" PARENT_SCOPE)
  set(${prefix}_to_stem "${t_stem}" PARENT_SCOPE)
  set(${prefix}_exports "${exports}" PARENT_SCOPE)
endfunction()
