# Sourced by the set-up scripts: describe_markers FILE prints, one per line, the metadata
# markers that stand before the first scan of a JPEG file (comments, Exif, XMP, ICC profile,
# other APPn), with their sizes.

# The unsigned bytes of FILE from OFFSET, COUNT of them, separated by spaces.
_file_bytes() {
  od -An -v -tu1 -j "$2" -N "$3" "$1" | tr -s ' \n' ' '
}

describe_markers() {
  local file=$1 offset=2 bytes code length id
  while true; do
    read -r -a bytes <<<"$(_file_bytes "$file" "$offset" 4)"
    ((${#bytes[@]} == 4 && bytes[0] == 255)) || return 0
    code=${bytes[1]}
    ((code == 0xDA || code == 0xD9)) && return 0  # the first scan, or the end
    length=$((bytes[2] * 256 + bytes[3]))
    if ((code == 0xFE || (code >= 0xE0 && code <= 0xEF))); then
      id=$(od -An -v -c -j $((offset + 4)) -N 12 "$file" | tr -d ' \n')
      case $code:$id in
        254:*) echo "comment, $((length - 2)) bytes" ;;
        224:JFIF*) echo "JFIF header (APP0)" ;;
        225:Exif*) echo "Exif data (APP1), $((length - 2)) bytes" ;;
        225:http*) echo "XMP data (APP1), $((length - 2)) bytes" ;;
        226:ICC_PROFILE*) echo "ICC profile chunk (APP2), $((length - 16)) bytes of profile" ;;
        238:Adobe*) echo "Adobe header (APP14)" ;;
        *) echo "APP$((code - 0xE0)) marker, $((length - 2)) bytes" ;;
      esac
    fi
    offset=$((offset + 2 + length))
  done
}
