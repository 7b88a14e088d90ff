# The fuzz targets: one for each encoding's reader and one for its writer
# (ICONV_ENCODINGS), each built against the static form of one row of
# ICONV_PAIRINGS, so that their number grows with the encodings and not
# with the pairings. fuzz/ builds them, tests/ replays their seeds and the
# kept regression cases through each; run as a script,
#   cmake -P fuzz/targets.cmake
# prints them a line each, "target FROM TO seeds", for .ci/run.
#
# A reader takes arbitrary bytes of its encoding into the encoding listed
# first in ICONV_ENCODINGS that it converts into (the forms of Unicode head
# the table: every character has a form there); a writer takes arbitrary
# text of the first encoding that converts into it. Where another target
# has that row, it takes the next, or has the other move to another row of
# its own: so each target fuzzes a module of its own while the table has
# enough rows. A target's seeds are the texts of the encoding it
# reads: fuzz/corpus-<stem of FROM>/.
if(NOT DEFINED ICONV_PAIRINGS)
  include("${CMAKE_CURRENT_LIST_DIR}/../cmake/IconvFamily.cmake")
endif()

# _iconv_fuzz_take(<target> <var>): gives the target the first of its rows
# that is free, or that the target holding it can give up for another of
# its own (which may in turn be one that its holder gives up, and so on);
# <var> is false where none can be had. The rows' holders, the targets'
# choices and the rows looked at for this one are global properties.
function(_iconv_fuzz_take slot found)
  get_property(candidates GLOBAL PROPERTY ICONV_FUZZ_CANDIDATES_${slot})
  foreach(stem IN LISTS candidates)
    get_property(visited GLOBAL PROPERTY ICONV_FUZZ_VISITED)
    list(FIND visited ${stem} at)
    if(at GREATER -1)
      continue()
    endif()
    set_property(GLOBAL APPEND PROPERTY ICONV_FUZZ_VISITED ${stem})
    get_property(holder GLOBAL PROPERTY ICONV_FUZZ_HOLDER_${stem})
    set(moved FALSE)
    if(NOT holder STREQUAL "")
      _iconv_fuzz_take(${holder} moved)
    endif()
    if(holder STREQUAL "" OR moved)
      set_property(GLOBAL PROPERTY ICONV_FUZZ_HOLDER_${stem} ${slot})
      set_property(GLOBAL PROPERTY ICONV_FUZZ_CHOICE_${slot} ${stem})
      set(${found} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${found} FALSE PARENT_SCOPE)
endfunction()

# iconv_fuzz_targets(<var>): the targets, in the order of ICONV_ENCODINGS,
# as rows "target|FROM|TO".
function(iconv_fuzz_targets var)
  set(names "")
  foreach(row IN LISTS ICONV_ENCODINGS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(APPEND names "${name}")
  endforeach()
  # Each target's rows, best first, by their stems (row_<stem> is FROM|TO).
  set(slots "")
  foreach(name IN LISTS names)
    iconv_encoding_fields("${name}" e)
    foreach(role reader writer)
      set(candidates "")
      foreach(other IN LISTS names)
        foreach(pairing IN LISTS ICONV_PAIRINGS)
          iconv_pairing_fields("${pairing}" p)
          if((role STREQUAL "reader" AND p_from STREQUAL name AND p_to STREQUAL other) OR
             (role STREQUAL "writer" AND p_to STREQUAL name AND p_from STREQUAL other))
            list(APPEND candidates ${p_stem})
            set(row_${p_stem} "${p_from}|${p_to}")
          endif()
        endforeach()
      endforeach()
      if(candidates)
        set(slot ${e_stem}_${role})
        list(APPEND slots ${slot})
        set(candidates_${slot} ${candidates})
      endif()
    endforeach()
  endforeach()

  # The encodings listed first are the ones every other pairs with: they
  # choose last, so that each of the others has its first choice.
  foreach(slot IN LISTS slots)
    set_property(GLOBAL PROPERTY ICONV_FUZZ_CANDIDATES_${slot} ${candidates_${slot}})
    set_property(GLOBAL PROPERTY ICONV_FUZZ_CHOICE_${slot} "")
    foreach(stem IN LISTS candidates_${slot})
      set_property(GLOBAL PROPERTY ICONV_FUZZ_HOLDER_${stem} "")
    endforeach()
  endforeach()
  set(order ${slots})
  list(REVERSE order)
  foreach(slot IN LISTS order)
    set_property(GLOBAL PROPERTY ICONV_FUZZ_VISITED "")
    _iconv_fuzz_take(${slot} found)
    if(NOT found)
      # Every row this target could take is another's for good: it shares
      # its first.
      list(GET candidates_${slot} 0 first)
      set_property(GLOBAL PROPERTY ICONV_FUZZ_CHOICE_${slot} ${first})
    endif()
  endforeach()

  set(targets "")
  foreach(slot IN LISTS slots)
    get_property(choice GLOBAL PROPERTY ICONV_FUZZ_CHOICE_${slot})
    list(APPEND targets "${slot}_fuzzer|${row_${choice}}")
  endforeach()
  set(${var} "${targets}" PARENT_SCOPE)
endfunction()

# iconv_fuzz_target_fields(<row> <prefix>): of one row of
# iconv_fuzz_targets, <prefix>_target, <prefix>_seeds (the folder of its
# seed corpus, under fuzz/) and the fields of its pairing as
# iconv_pairing_fields gives them (<prefix>_stem, <prefix>_from_desc ...).
function(iconv_fuzz_target_fields row prefix)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 target)
  list(GET fields 1 from)
  list(GET fields 2 to)
  foreach(pairing IN LISTS ICONV_PAIRINGS)
    iconv_pairing_fields("${pairing}" p)
    if(p_from STREQUAL from AND p_to STREQUAL to)
      foreach(field name stem from to from_desc to_desc from_stem to_stem)
        set(${prefix}_${field} "${p_${field}}" PARENT_SCOPE)
      endforeach()
      set(${prefix}_target "${target}" PARENT_SCOPE)
      set(${prefix}_seeds "corpus-${p_from_stem}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no pairing ${from}%${to} in ICONV_PAIRINGS")
endfunction()

# iconv_fuzz_executable(<executable> <row>): the fuzz source built for the
# target of one row against its pairing's static form (loading the build's
# transliteration library), told the pairing's descriptors.
function(iconv_fuzz_executable executable row)
  iconv_fuzz_target_fields("${row}" f)
  add_executable(${executable} ${ICONV_FUZZ_SOURCE_DIR}/module_fuzzer.cpp ${ARGN})
  target_include_directories(${executable} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${executable} PRIVATE ICONV_FUZZ_FROM=${f_from_desc}
                             ICONV_FUZZ_TO=${f_to_desc})
  target_link_libraries(${executable} PRIVATE iconv_${f_stem}_translit_static ${CMAKE_DL_LIBS})
endfunction()
set(ICONV_FUZZ_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}")

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  iconv_fuzz_targets(targets)
  foreach(row IN LISTS targets)
    iconv_fuzz_target_fields("${row}" f)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
                    "${f_target} ${f_from} ${f_to} ${f_seeds}")
  endforeach()
endif()
