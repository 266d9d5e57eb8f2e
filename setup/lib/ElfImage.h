#pragma once
// Where the launcher's own ELF image ends in its file: everything after that
// offset is the appended package.
#include <cstdint>
#include <string>

// The end of the ELF64 little-endian image in the file open on `fd`: the
// largest end of the ELF header, the program header table, the section header
// table, every segment's file bytes and every section that occupies file bytes
// (.bss and other SHT_NOBITS sections do not). 0 when the headers do not check
// out (bad magic, another class or byte order, a table or a section that lies
// outside the file).
uint64_t ElfImageEnd(int fd);

// The same for the file at `path`; 0 when it cannot be opened.
uint64_t GetOverlayOffset(const std::string& path);
