# Sourced by the set-up scripts: installs the named Debian packages that are missing.
# Uses sudo when not run as root; apt-get update runs only when something is missing.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [[ ${#missing[@]} == 0 ]] && return 0
  local sudo=()
  [[ $(id -u) == 0 ]] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Parallel build jobs: the processor count, at most 3 unless JOBS says otherwise.
build_jobs() {
  local cores
  cores=$(nproc 2>/dev/null || echo 2)
  echo "${JOBS:-$((cores < 3 ? cores : 3))}"
}
