#pragma once

// The program's version record, for the programs and the resource compiler alike.

#include "version_number.h"

#define HQ5N_DESCRIPTION "HQ5N变送器modbus组态器"
#define HQ5N_PRODUCT_NAME "HQ5N变送器modbus组态器应用程序"
#define HQ5N_INTERNAL_NAME "HQ5N"
#define HQ5N_COMMENT "仅对HQ5N变送器适用"
#define HQ5N_COPYRIGHT "© 2026 HQ5N configurator developers"
#define HQ5N_COMPANY "HQ5N configurator developers"
// The reader's own name, where the window's is the specified internal name.
#define HQ5N_QUERY_INTERNAL_NAME "hq5n-query"
// The reader's own description, beside the window's in the same record.
#define HQ5N_QUERY_DESCRIPTION "HQ5N变送器读数程序(命令行)"
// The reader's icon, its first and only one, which Explorer shows for the file; the window's
// keeps its specified id.
#define HQ5N_QUERY_ICON 1

#ifndef RC_INVOKED
namespace hq5n::version {

struct VersionRecord {
    const char* version;
    const char* description;
    const char* productName;
    const char* internalName;
    const char* comment;
    const char* copyright;
};

inline constexpr VersionRecord kVersionRecord = {
    HQ5N_VERSION, HQ5N_DESCRIPTION, HQ5N_PRODUCT_NAME, HQ5N_INTERNAL_NAME, HQ5N_COMMENT, HQ5N_COPYRIGHT,
};

// What --version shows, in both editions: the description and version, the product, the comment.
inline constexpr char kVersionText[] =
    HQ5N_DESCRIPTION " " HQ5N_VERSION "\n" HQ5N_PRODUCT_NAME "\n" HQ5N_COMMENT "\n";

} // namespace hq5n::version
#endif
