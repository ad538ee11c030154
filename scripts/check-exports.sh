#!/bin/sh
# libquillon exports its public API and nothing else: every symbol it defines for the dynamic linker is of
# the namespace quillon (a function, or a class's typeinfo or vtable), besides the version node.
set -eu
library=$1
exported=$(nm -D --defined-only -C "$library" | sed 's/^[0-9a-f]* [A-Za-z] //')
count=$(printf '%s\n' "$exported" | grep -c .)
strays=$(printf '%s\n' "$exported" |
    grep -v -e '^quillon::' -e '^typeinfo for quillon::' -e '^typeinfo name for quillon::' \
        -e '^vtable for quillon::' -e '^QUILLON_1$' || true)
if [ -n "$strays" ]; then
    echo "check-exports: $library exports what is not its API:" >&2
    printf '%s\n' "$strays" >&2
    exit 1
fi
# The API itself is there: a class, its typeinfo (so that its exceptions can be caught), a free function.
for needed in 'quillon::Module::Verify(' 'typeinfo for quillon::ModuleError' 'quillon::Decode('; do
    printf '%s\n' "$exported" | grep -qF "$needed" || {
        echo "check-exports: $library does not export $needed" >&2
        exit 1
    }
done
echo "check-exports: $count symbols, all of the namespace quillon"
