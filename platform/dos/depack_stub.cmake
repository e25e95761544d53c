# Turns the assembled start-up stub of packed DOS images (depack.S as a flat binary) into
# the C initializer list that relpack builds in (cmake -DIN=bin -DOUT=inc -P ...).
file(READ ${IN} hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.new "${bytes}\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
