# Turns the sound designers' table host/FactoryBank.csv into the 128 factory
# program records (C++ source). Run as a script at build time:
#   cmake -DINPUT=<csv> -DOUTPUT=<cpp> -P GenerateFactoryBank.cmake
# It needs nothing but CMake, so cross builds generate the same file.
#
# The table: a header row naming the columns, then one row per program in
# number order. Columns are found by their header name, so their order is
# free. Besides "no" and "name" every column is a parameter that programs
# set, holding the panel position:
#   continuous controls  steps 0..127, stored as step / 127 to six decimals
#                        (108 becomes 0.850394)
#   "hpf_frq"            steps 0..3, stored as 0, 0.125, 0.25, 0.375
#   "octave_transpose"   -1, 0 or 1
#   switches             0 or 1 ("dco_pwm_mod": 0 manual, 1 envelope)
# The slots that every factory program keeps at rest are not columns: both
# bender amounts, the LFO button, the arpeggiator and "lfo_mode" are 0 and
# "panning" is 0.5. Spaces around a value are ignored, so the columns may be
# padded to line up.

cmake_minimum_required(VERSION 3.20)

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "GenerateFactoryBank: INPUT and OUTPUT are required")
endif()

# Record slot of each column, and how its value is written. The generated
# source checks each slot against the parameter table at compile time, so
# the build stops where the two disagree.
set(slot_volume 5)
set(slot_octave_transpose 6)
set(slot_lfo_rate 11)
set(slot_lfo_delay 12)
set(slot_dco_lfo 14)
set(slot_dco_pwm 15)
set(slot_dco_pwm_mod 16)
set(slot_dco_pulse_switch 17)
set(slot_dco_saw_switch 18)
set(slot_dco_sub_switch 19)
set(slot_dco_sub 20)
set(slot_dco_noise 21)
set(slot_hpf_frq 22)
set(slot_vcf_frq 23)
set(slot_vcf_res 24)
set(slot_vcf_env_invert 25)
set(slot_vcf_env 26)
set(slot_vcf_lfo 27)
set(slot_vcf_kbd 28)
set(slot_vca_mode 29)
set(slot_env_attack 30)
set(slot_env_decay 31)
set(slot_env_sustain 32)
set(slot_env_release 33)
set(slot_chorus_I_switch 34)
set(slot_chorus_II_switch 35)
set(slot_unisono 37)
set(slot_panning 36)  # no column: at rest in the middle
set(switch_columns dco_pwm_mod dco_pulse_switch dco_saw_switch dco_sub_switch vcf_env_invert vca_mode
    chorus_I_switch chorus_II_switch unisono)
set(value_columns volume octave_transpose lfo_rate lfo_delay dco_lfo dco_pwm dco_pwm_mod dco_pulse_switch
    dco_saw_switch dco_sub_switch dco_sub dco_noise hpf_frq vcf_frq vcf_res vcf_env_invert vcf_env vcf_lfo
    vcf_kbd vca_mode env_attack env_decay env_sustain env_release chorus_I_switch chorus_II_switch unisono)

function(fail row column text)
  message(FATAL_ERROR "${INPUT}: program ${row}, column ${column}: ${text}")
endfunction()

# step / 127 rounded to six decimals, as a float literal. Integer maths only:
# round(step * 10^6 / 127) never ties because 127 is odd.
function(step_literal step out)
  math(EXPR micro "(${step} * 2000000 + 127) / 254")
  math(EXPR whole "${micro} / 1000000")
  math(EXPR fraction "${micro} % 1000000")
  string(LENGTH "${fraction}" digits)
  while(digits LESS 6)
    set(fraction "0${fraction}")
    math(EXPR digits "${digits} + 1")
  endwhile()
  set(${out} "${whole}.${fraction}f" PARENT_SCOPE)
endfunction()

file(STRINGS "${INPUT}" lines ENCODING UTF-8)
list(LENGTH lines line_count)
if(line_count LESS 1)
  message(FATAL_ERROR "${INPUT}: empty")
endif()

list(GET lines 0 header)
string(REPLACE "," ";" header_fields "${header}")
set(column_index 0)
foreach(field IN LISTS header_fields)
  string(STRIP "${field}" field)
  set(index_of_${field} ${column_index})
  math(EXPR column_index "${column_index} + 1")
endforeach()
set(column_count ${column_index})
foreach(column no name ${value_columns})
  if(NOT DEFINED index_of_${column})
    message(FATAL_ERROR "${INPUT}: the header has no column \"${column}\"")
  endif()
endforeach()

set(body "")
set(expected 0)
math(EXPR last_line "${line_count} - 1")
foreach(line_number RANGE 1 ${last_line})
  list(GET lines ${line_number} line)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "[;\"\\\\]")
    message(FATAL_ERROR "${INPUT}: line ${line_number}: semicolons, quotes and backslashes are not allowed")
  endif()
  string(REPLACE "," ";" fields "${line}")
  list(LENGTH fields field_count)
  if(NOT field_count EQUAL column_count)
    message(FATAL_ERROR "${INPUT}: line ${line_number} has ${field_count} fields, the header ${column_count}")
  endif()

  list(GET fields ${index_of_no} number)
  string(STRIP "${number}" number)
  if(NOT number STREQUAL "${expected}")
    message(FATAL_ERROR "${INPUT}: line ${line_number}: program ${expected} expected, found \"${number}\"")
  endif()
  list(GET fields ${index_of_name} name)
  string(STRIP "${name}" name)
  string(LENGTH "${name}" name_length)
  if(name_length EQUAL 0 OR name_length GREATER 39)
    fail(${number} name "a name has 1 to 39 characters")
  endif()

  # Slots 2..39; those without a column stay at rest.
  foreach(k RANGE 2 39)
    set(value_${k} "0.0f")
  endforeach()
  set(value_${slot_panning} "0.5f")
  foreach(column IN LISTS value_columns)
    list(GET fields ${index_of_${column}} text)
    string(STRIP "${text}" text)
    if(NOT text MATCHES "^-?[0-9]+$")
      fail(${number} ${column} "\"${text}\" is not a whole number")
    endif()
    if(column IN_LIST switch_columns)
      if(NOT (text STREQUAL "0" OR text STREQUAL "1"))
        fail(${number} ${column} "a switch is 0 or 1, not ${text}")
      endif()
      set(literal "${text}.0f")
    elseif(column STREQUAL "octave_transpose")
      if(NOT (text STREQUAL "-1" OR text STREQUAL "0" OR text STREQUAL "1"))
        fail(${number} ${column} "the transpose is -1, 0 or 1, not ${text}")
      endif()
      set(literal "${text}.0f")
    elseif(column STREQUAL "hpf_frq")
      if(NOT text MATCHES "^[0-3]$")
        fail(${number} ${column} "the high-pass has the steps 0 to 3, not ${text}")
      endif()
      math(EXPR eighths "${text} * 125")
      set(literal "0.${eighths}f")
      if(text STREQUAL "0")
        set(literal "0.0f")
      endif()
    else()
      if(text LESS 0 OR text GREATER 127)
        fail(${number} ${column} "a control has the steps 0 to 127, not ${text}")
      endif()
      step_literal(${text} literal)
    endif()
    set(value_${slot_${column}} "${literal}")
  endforeach()

  set(values "")
  foreach(k RANGE 2 39)
    string(APPEND values "${value_${k}}, ")
  endforeach()
  string(REGEX REPLACE ", $" "" values "${values}")
  string(APPEND body "    {1, 1, {${values}}, \"${name}\"},\n")
  math(EXPR expected "${expected} + 1")
endforeach()

if(NOT expected EQUAL 128)
  message(FATAL_ERROR "${INPUT}: 128 programs expected, found ${expected}")
endif()

set(checks "")
foreach(column IN LISTS value_columns ITEMS panning)
  string(APPEND checks "static_assert(slotIs(\"${column}\", ${slot_${column}}), \"${column}: the parameter table gives another program slot\");\n")
endforeach()

set(text "// Generated from host/FactoryBank.csv by host/GenerateFactoryBank.cmake; edit the table.
#include \"host/FactoryBank.h\"

#include \"synth/ParameterTable.h\"

namespace kavo {

namespace {

constexpr bool slotIs(const char* name, int slot) {
    const int index = parameterIndexOf(name);
    return index >= 0 && parameterTable[index].programSlot == slot;
}

${checks}
}  // namespace

const ProgramRecord factoryBank[kProgramCount] = {
${body}};

}  // namespace kavo
")
file(WRITE "${OUTPUT}" "${text}")
