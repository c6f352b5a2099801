# Installs the build into a fresh prefix and checks what a desktop and a user
# find there. Run by CTest: cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

foreach(f bin/gavlin share/gavlin/gavlin.hlp share/applications/gavlin.desktop
          share/icons/hicolor/scalable/apps/gavlin.svg share/icons/hicolor/48x48/apps/gavlin.png
          share/icons/hicolor/256x256/apps/gavlin.png share/man/man1/gavlin.1
          share/gavlin/receipts/registered.txt share/gavlin/receipts/bid-refused.txt
          share/metainfo/org.gavlin.Gavlin.metainfo.xml lib/systemd/user/gavlin-round.timer
          lib/systemd/user/gavlin-round.service)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/gavlin.desktop" desktop)
foreach(line "Exec=${PREFIX}/bin/gavlin" "Icon=gavlin" "Type=Application" "Name=Gavlin")
  if(NOT desktop MATCHES "(^|\n)${line}\n")
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
# The round's timer and service: the service runs the installed program; systemd reads both without a complaint.
file(READ "${PREFIX}/lib/systemd/user/gavlin-round.service" service)
if(NOT service MATCHES "(^|\n)ExecStart=${PREFIX}/bin/gavlin -q round\n")
  message(FATAL_ERROR "the round service does not run the installed program:\n${service}")
endif()
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  execute_process(COMMAND "${SYSTEMD_ANALYZE}" verify --man=no "${PREFIX}/lib/systemd/user/gavlin-round.service"
                          "${PREFIX}/lib/systemd/user/gavlin-round.timer"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR out MATCHES "gavlin-round")
    message(FATAL_ERROR "systemd-analyze verify: ${rc}\n${out}")
  endif()
endif()
file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/gavlin.svg" icon)
if(NOT icon MATCHES "<svg")
  message(FATAL_ERROR "the icon is not a drawing")
endif()
file(READ "${PREFIX}/share/icons/hicolor/48x48/apps/gavlin.png" png LIMIT 8 HEX)
if(NOT png STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "the 48x48 icon is not a PNG picture: ${png}")
endif()
file(READ "${PREFIX}/share/man/man1/gavlin.1" man)
if(NOT man MATCHES "^\\.TH GAVLIN 1")
  message(FATAL_ERROR "the man page has no title line")
endif()
# Every command of --help is in the man page.
execute_process(COMMAND "${PREFIX}/bin/gavlin" --help OUTPUT_VARIABLE help)
string(REGEX MATCHALL "\n  [a-z][a-z-]*" commands "${help}")
foreach(c IN LISTS commands)
  string(STRIP "${c}" c)
  string(REPLACE "-" "\\-" c "${c}")
  string(FIND "${man}" ".B ${c}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the man page lacks the command ${c}")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/gavlin" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "gavlin 1.0\n")
  message(FATAL_ERROR "installed gavlin --version: ${rc} '${version}'")
endif()

# The installed program keeps its site in the data folder, not in the prefix.
file(MAKE_DIRECTORY "${PREFIX}/home")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=GAVLIN_DIR --unset=XDG_DATA_HOME "HOME=${PREFIX}/home"
                        "${PREFIX}/bin/gavlin" make-main
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${PREFIX}/home/.local/share/gavlin/HTML/gavlin.htm")
  message(FATAL_ERROR "installed gavlin make-main: ${rc} ${err}")
endif()
if(EXISTS "${PREFIX}/bin/config.dat" OR EXISTS "${PREFIX}/share/gavlin/config.dat")
  message(FATAL_ERROR "the site was written into the prefix")
endif()
# The installed program takes its receipt texts from the share folder.
set(site "${PREFIX}/home/.local/share/gavlin")
file(WRITE "${PREFIX}/share/gavlin/receipts/registration-waiting.txt" "Installed welcome, {alias}\nFrom the share folder.\n")
file(WRITE "${site}/1.msg" "From: ann@example.org\n\nGAVLIN=REGISTER&ALIAS=ann&EMAIL=ann%40example.org&PASSWORD=pw\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=GAVLIN_DIR --unset=XDG_DATA_HOME "HOME=${PREFIX}/home"
                        "${PREFIX}/bin/gavlin" examine
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
file(GLOB receipts "${site}/*receipt-*.out")
list(LENGTH receipts count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "installed gavlin examine wrote ${count} receipts: ${rc} ${err}")
endif()
file(READ "${receipts}" receipt)
string(REPLACE "\r" "" receipt "${receipt}")
if(NOT receipt STREQUAL "ann@example.org\nInstalled welcome, ann\nFrom the share folder.\n")
  message(FATAL_ERROR "the receipt did not come from the installed template: ${receipt}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
