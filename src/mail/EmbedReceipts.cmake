# Writes the built-in copy of the receipt templates: one entry
# {"NAME", "TEXT"}, per template file, the text as hexadecimal escapes so
# that any byte survives.
file(GLOB templates "${SOURCE}/*.txt")
list(SORT templates)
set(entries "")
foreach(t ${templates})
  get_filename_component(name ${t} NAME_WE)
  file(READ ${t} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND entries "{\"${name}\", \"${escaped}\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new "${entries}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
