# Sourced by the scripts that build: how they run the build.

# cmake --build with glibc's malloc asking for transparent huge pages (honoured where the kernel
# gives them on request, as on our machines; elsewhere nothing changes). The compiler and the
# linker then take far fewer page faults and TLB misses: a third less time for a build on the
# virtual machines we build on. Only the build gets it: the programs under test keep the
# allocator they ship with.
kelvane_build() {
    GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" cmake --build "$@"
}
