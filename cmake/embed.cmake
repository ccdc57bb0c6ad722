# Turns the piece's patch and song files into a C++ source of two byte arrays.
# usage: cmake -DPATCH=... -DSONG=... -DOUT=... -P embed.cmake
function(bytes_of file var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " hex "${hex}")
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()
bytes_of("${PATCH}" patch_bytes)
bytes_of("${SONG}" song_bytes)
file(WRITE "${OUT}.tmp" "// Generated from the piece's sources at build time; do not edit.\n"
  "#include \"data/embedded_piece.h\"\n\n"
  "namespace {\nconst uint8_t kPatch[] = {\n  ${patch_bytes}\n};\nconst uint8_t kSong[] = {\n  ${song_bytes}\n};\n}  // namespace\n\n"
  "EmbeddedBlob EmbeddedPatch() { return {kPatch, sizeof kPatch}; }\n"
  "EmbeddedBlob EmbeddedSong() { return {kSong, sizeof kSong}; }\n")
file(RENAME "${OUT}.tmp" "${OUT}")
