# Writes the text file IN to OUT with Windows line ends; with GROFF set, IN is a manual page
# and OUT its plain-text rendering (no bold or underline by overstriking).
#
#   cmake -DIN=doc/quarrin.1 -DOUT=quarrin.txt [-DGROFF=/usr/bin/groff] -P WindowsText.cmake
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${IN} OUTPUT_VARIABLE Text
                  RESULT_VARIABLE Status)
  if(NOT Status EQUAL 0)
    message(FATAL_ERROR "groff could not render ${IN}")
  endif()
else()
  file(READ ${IN} Text)
endif()
string(REPLACE "\r\n" "\n" Text "${Text}")
string(REPLACE "\n" "\r\n" Text "${Text}")
file(WRITE ${OUT} "${Text}")
