#include "posix/port_name.h"

#include "protocol/typed_text.h"

#include <charconv>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hq5n::posix {

namespace {

// n from "COMn" in any letter case, 1 to 999 without a leading zero; 0 for any other name.
int ComNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 6)
        return 0;
    for (std::size_t i = 0; i < 3; ++i)
        if ((name[i] | 0x20) != "com"[i])
            return 0;
    if (name[3] == '0')
        return 0;
    int number = 0;
    const auto [end, error] = std::from_chars(name.data() + 3, name.data() + name.size(), number);
    return error == std::errc() && end == name.data() + name.size() ? number : 0;
}

} // namespace

std::string DevicePath(const std::string& typed, const std::string& comFolder) {
    const std::string portName(protocol::Trimmed(typed));
    if (const int com = ComNumber(portName); com > 0)
        return comFolder + "/ttyS" + std::to_string(com - 1);
    if (portName.starts_with('/'))
        return portName;
    return "/dev/" + portName;
}

std::string LineIdentity(const std::string& device) {
    struct stat node {};
    if (stat(device.c_str(), &node) != 0)
        return device;
    // The device itself, whichever name or link opened it, and the file system its node is on:
    // each devpts instance (a container's, a chroot's) numbers its terminals from 0 again.
    return "dev" + std::to_string(major(node.st_rdev)) + "." + std::to_string(minor(node.st_rdev)) + "-on-" +
           std::to_string(major(node.st_dev)) + "." + std::to_string(minor(node.st_dev)) + " " +
           std::to_string(node.st_ctim.tv_sec) + "." + std::to_string(node.st_ctim.tv_nsec);
}

} // namespace hq5n::posix
