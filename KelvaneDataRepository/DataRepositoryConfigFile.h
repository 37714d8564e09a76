#pragma once
// The repository's configuration file: where the ring file lies and how large its data area is.
//
//   {"database": "/run/media/mmcblk1p1/repo.db", "database_len": "64M"}
//
// Keys are matched without regard to case. "database_len" is a decimal number, optionally
// followed directly by M (x 1,048,576) or K (x 1024); anything after that is ignored.

#include <cstdint>
#include <string>

class DataRepositoryConfigFile {
  public:
    static constexpr long kMaxFileBytes = 65535;

    virtual ~DataRepositoryConfigFile() = default;

    // 0 with both members set; the negated errno when the file cannot be opened or read; -12 for
    // a file over 65535 bytes; -22 for JSON that does not parse, a missing or non-string key, or
    // a size outside 1..INT32_MAX. The members are unchanged on failure.
    int LoadFromFile(const std::string& path);

    // The size "database_len" gives, or -22 when it is outside 1..INT32_MAX.
    static int64_t parseDatabaseLength(const std::string& text);

    std::string database_file;
    int32_t database_size = 0;
};
