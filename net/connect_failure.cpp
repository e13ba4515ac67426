/*
 * Picks the operator's sentence for a failed connection by its kind, naming the host alone where
 * the port plays no part and host with port elsewhere.
 */
#include "net/connect_failure.h"

#include "net/network_address.h"

#include "language/translation.h"

namespace hq5n::net {

using language::Tr;

std::string ConnectFailureReason(const std::string& host, std::uint16_t port, ConnectFailure failure,
                                 int code) {
    const std::string where = HostAndPort(host, port);
    switch (failure) {
    case ConnectFailure::UnknownHost:
        return Tr("找不到主机 {1}:请检查串口服务器的名称或地址。", {host});
    case ConnectFailure::Refused:
        return Tr("{1} 拒绝连接:串口服务器的这个端口没有开启,或地址、端口号写错了。", {where});
    case ConnectFailure::TimedOut:
        return Tr("连接 {1} 超时:串口服务器没有应答,请检查网络、地址和端口号。", {where});
    case ConnectFailure::Unreachable:
        return Tr("无法到达 {1}:网络不通,请检查网线和本机的 IP 设置。", {host});
    // Leaves the switch instead of returning, so the system's error number appears only in the
    // general message below.
    case ConnectFailure::Other:
        break;
    }
    return Tr("无法连接 {1}(错误 {2})。", {where, std::to_string(code)});
}

} // namespace hq5n::net
