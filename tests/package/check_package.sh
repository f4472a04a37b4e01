#!/usr/bin/env bash
# Packs the build into a Debian package in a temporary folder, unpacks it there (no
# system-wide install), runs the unpacked vellix-cli and checks that every installed file is
# in the package.
#   tests/package/check_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vellix-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
deb=$(ls "$work"/out/vellix_*.deb)
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb"), version $version"
echo "depends: $depends"
dpkg-deb -x "$deb" "$work/root"

failures=0
expect_file() {
  if [ ! -f "$work/root/$1" ]; then
    echo "missing from the package: /$1" >&2
    failures=$((failures + 1))
  fi
}
expect_file usr/bin/vellix-cli
expect_file usr/share/man/man1/vellix-cli.1
expect_file usr/share/man/man5/vellix-config.5
expect_file usr/share/bash-completion/completions/vellix-cli
expect_file usr/share/zsh/vendor-completions/_vellix-cli
expect_file usr/share/fish/vendor_completions.d/vellix-cli.fish
expect_file usr/share/doc/vellix/config.example.toml
if [ -f "$build/tui/vellix-tui" ]; then
  expect_file usr/bin/vellix-tui
  expect_file usr/share/man/man1/vellix-tui.1
fi

# Dependencies come from the programs' shared libraries, not from a hand-kept list.
for lib in libcurl4 libsecret-1-0 libfmt9; do
  case "$depends" in
    *"$lib"*) ;;
    *) echo "Depends lacks $lib: $depends" >&2; failures=$((failures + 1)) ;;
  esac
done

out=$("$work/root/usr/bin/vellix-cli" --version)
if [ "$out" != "vellix-cli $version" ] && [ "$out" != "$version" ]; then
  echo "unpacked vellix-cli --version printed '$out', the package is $version" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "package complete"
exit "$failures"
