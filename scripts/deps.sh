#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing (as root), or prints the
# exact apt-get line to run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The charting library of `plraw report` (uPlot, MIT licence), from the npm registry into
# third_party/uplot (not tracked). The tool embeds its script and style in every report; without
# them the reports draw static SVG plots. Pinned by version and by the tarball's SHA-512.
uplot_version=1.6.32
uplot_sha512=2883159c6ebccefbb95d751b0b82d010f9e1c0ec41b8bc96d401eda66e882935c89a46cb824332fa369b8cb8122cc6ac36e186cd09bf7a9ded3a4c93c6989023
fetch_uplot() {
  local dest="$here/../third_party/uplot"
  [ "$(cat "$dest/VERSION" 2>/dev/null)" = "$uplot_version" ] && return 0
  if ! command -v npm >/dev/null 2>&1; then
    echo "npm not found: plraw report will draw static SVG plots (install npm and rerun)" >&2
    return 0
  fi
  local tmp
  tmp=$(mktemp -d)
  if (cd "$tmp" && npm pack --ignore-scripts --silent "uplot@$uplot_version" >/dev/null) &&
    echo "$uplot_sha512  $tmp/uplot-$uplot_version.tgz" | sha512sum -c --status &&
    tar -xzf "$tmp/uplot-$uplot_version.tgz" -C "$tmp" package/LICENSE \
      package/dist/uPlot.iife.min.js package/dist/uPlot.min.css; then
    mkdir -p "$dest"
    cp "$tmp/package/LICENSE" "$tmp/package/dist/uPlot.iife.min.js" \
      "$tmp/package/dist/uPlot.min.css" "$dest/"
    echo "$uplot_version" >"$dest/VERSION"
  else
    echo "uplot@$uplot_version could not be fetched or did not match its checksum:" \
      "plraw report will draw static SVG plots" >&2
  fi
  rm -rf "$tmp"
}
fetch_uplot

missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (NAME:ARCH, for the cross builds) need it added first.
native=() foreign=()
for pkg in "${missing[@]}"; do
  case "$pkg" in
    *:*) foreign+=("$pkg")
         arch=${pkg#*:}
         dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch" ;;
    *) native+=("$pkg") ;;
  esac
done
apt-get update -qq
[ ${#native[@]} -eq 0 ] || apt-get install -y -qq "${native[@]}"
# The release's own versions: a security update of the C library may exist for the host's
# architecture and not for every other (s390x), and multiarch packages must agree on it. The
# cross builds are skipped where these cannot be had, so their failure is only a warning.
if [ ${#foreign[@]} -gt 0 ] &&
  ! apt-get install -y -qq -t "$(. /etc/os-release && echo "$VERSION_CODENAME")" "${foreign[@]}"; then
  echo "warning: the cross builds' target libraries could not be installed:" \
    "scripts/test.sh skips those presets" >&2
fi
