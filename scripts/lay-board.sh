# Lays a board's files at their device paths below a root, with the folders the camera has:
#   . scripts/lay-board.sh; lay_board ROOT [BOARD]     (BOARD: examples/board unless given)
# imgctl shell lays a board into a new root the same way (tools/imgctl/common/Board.cpp); the tool's
# tests check that both give the same tree.
lay_board() {
  local root="$1"
  local board="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/examples/board}"
  mkdir -p "$root/mnt/mtd/code/factory_setting" "$root/mnt/mtd/code/config_file" \
    "$root/mnt/mtd/log" "$root/hd1/moduleConfig/sensorConfig/style" \
    "$root/hd1/moduleConfig/sensorConfig/styleDiversity" "$root/mnt/mtd/hd1/program/config" \
    "$root/tmp"
  cp "$board/machineinfo.ini" "$root/mnt/mtd/code/factory_setting/"
  cp "$board/moduleConfig.xml" "$root/hd1/moduleConfig/"
  cp "$board/Style.xml" "$root/hd1/moduleConfig/sensorConfig/style/"
  cp "$board/StyleDiversity.xml" "$root/hd1/moduleConfig/sensorConfig/styleDiversity/"
  cp "$board/sync_fov.ini" "$root/mnt/mtd/hd1/program/config/"
}
