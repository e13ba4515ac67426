#include "posix/open_failure.h"

#include "language/translation.h"
#include "line/open_texts.h"
#include "posix/device_holders.h"
#include "posix/reserved_terminals.h"
#include "posix/stable_links.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace hq5n::posix {

namespace {

namespace fs = std::filesystem;
using language::Tr;
using language::Translatable;

struct ErrorText {
    int error;
    const char* text;
};

// What the system says of a path, in the operator's language.
constexpr ErrorText kErrorTexts[] = {
    {EACCES, Translatable("没有访问权限")},
    {EPERM, Translatable("操作不允许")},
    {ENAMETOOLONG, Translatable("文件名过长")},
    {ELOOP, Translatable("符号链接层数过多")},
    {ENOTDIR, Translatable("路径中有一部分不是目录")},
    {EIO, Translatable("输入/输出错误")},
    {ENXIO, Translatable("设备不存在或未就绪")},
    {ENODEV, Translatable("没有这个设备")},
    {EBUSY, Translatable("设备忙")},
};

std::string SystemErrorText(int error) {
    for (const ErrorText& entry : kErrorTexts)
        if (entry.error == error)
            return Tr(entry.text);
    return Tr("系统错误 {1}({2})", {std::to_string(error), std::strerror(error)});
}

// A link's target as written, made absolute; empty when it is no link.
std::string LinkTarget(const fs::path& link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error)
        return {};
    if (target.is_relative())
        target = (link.parent_path() / target).lexically_normal();
    return target.string();
}

// A terminal device, told from sysfs without opening it. Pseudo-terminals have no sysfs entry;
// their slaves have the Unix98 majors 136 to 143.
bool IsTerminal(dev_t device) {
    const std::string subsystem = LinkTarget("/sys/dev/char/" + std::to_string(major(device)) + ":" +
                                             std::to_string(minor(device)) + "/subsystem");
    if (!subsystem.empty())
        return subsystem.ends_with("/tty");
    return major(device) >= 136 && major(device) <= 143;
}

std::string Permission(const std::string& path, const struct stat& device) {
    const group* owner = getgrgid(device.st_gid);
    // Only a group that may read and write the device helps; joining any other (root's, say)
    // would not, and would hand out rights nobody meant to give.
    if (owner && (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && device.st_gid != 0) {
        const std::string name = owner->gr_name;
        return Tr("没有权限使用 {1}。{2} 组的成员可以使用它,请把当前用户加入该组:\n"
                  "sudo usermod -aG {2} $USER\n"
                  "然后注销并重新登录。",
                  {path, name});
    }
    return Tr("没有权限使用 {1},也没有哪个组可以读写它。\n"
              "请管理员为它添加 udev 规则(例如 GROUP=\"dialout\", MODE=\"0660\"),"
              "或者以有权限的用户运行本程序。",
              {path});
}

std::string InUse(const std::string& path, const std::string& device) {
    const std::vector<std::string> holders = OtherHolders(device);
    if (holders.empty())
        return line::InUseText(path);
    return Tr("{1} 正被其他程序占用:{2}。请关闭该程序后重试。", {path, HolderNames(holders)});
}

} // namespace

protocol::Failure OpenFailure(const std::string& path, int openError) {
    using protocol::FailureKind;
    struct stat device {};
    if (stat(path.c_str(), &device) != 0) {
        if (errno == ENOENT)
            return {FailureKind::Missing, line::NotThereText(Tr("设备 {1}", {path}))};
        return {protocol::KindOfErrno(errno), path + ":" + SystemErrorText(errno)};
    }
    if (!S_ISCHR(device.st_mode) || !IsTerminal(device.st_rdev))
        return {FailureKind::Invalid, line::NotSerialText(path)};
    if (const protocol::Status usable = NotReserved(path); !usable)
        return usable.Error();
    if (access(path.c_str(), R_OK | W_OK) != 0)
        return errno == EACCES || errno == EPERM
                   ? protocol::Failure{FailureKind::Denied, Permission(path, device)}
                   : protocol::Failure{protocol::KindOfErrno(errno), path + ":" + SystemErrorText(errno)};
    // A terminal that is there but cannot be opened (/dev/tty without a controlling terminal, an
    // adapter half gone) is not in use; any other refusal means another program has it.
    if (openError != 0 && openError != EBUSY && openError != EACCES && openError != EPERM)
        return {protocol::KindOfErrno(openError), path + ":" + SystemErrorText(openError)};
    // The device may be used by us, so what stopped the serial port library is another program.
    std::error_code error;
    return {FailureKind::InUse, InUse(path, fs::canonical(path, error).string())};
}

} // namespace hq5n::posix
