/*
 * Gathers the program's version number and descriptive texts in one compile-time constant, usable
 * by including the header alone.
 */
#pragma once

// The program's version record.
struct VersionRecord {
    const char* version;
    const char* description;
    const char* productName;
    const char* internalName;
    const char* comment;
};

inline constexpr VersionRecord kVersionRecord = {
    "1.0.0.1", "HQ5N变送器modbus组态器", "HQ5N变送器modbus组态器应用程序", "HQ5N", "仅对HQ5N变送器适用",
};
