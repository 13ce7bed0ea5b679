# shellcheck shell=bash
# Sourced first, before anything else, by the scripts that start Wine: runs the script again
# with the address-space layout not randomised, for it and every process it starts, Wine's
# children included.
#
# Debian's Wine 8 has no preloader, so nothing holds the addresses a Windows process needs at
# fixed places before the C library places its heap. The heap starts after the loader
# (0x7d000000 to 0x7d004100), randomised over a gigabyte on this kernel, so now and then its
# first 132 KiB cover the shared user data at 0x7ffe0000. The process then dies in Wine's own
# start-up ("failed to map the shared user data: c0000018"): a parent's CreateProcessW fails
# with ERROR_INTERNAL_ERROR, or a program started from here never starts. Without
# randomisation the heap always starts right after the loader.
if [ "${MOLTIVA_FIXED_LAYOUT:-}" != 1 ]; then
  export MOLTIVA_FIXED_LAYOUT=1
  exec setarch "$(uname -m)" --addr-no-randomize bash "$0" "$@"
fi
