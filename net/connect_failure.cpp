#include "net/connect_failure.h"

#include "net/network_address.h"

namespace hq5n::net {

std::string ConnectFailureReason(const std::string& host, std::uint16_t port, ConnectFailure failure,
                                 int code) {
    const std::string where = HostAndPort(host, port);
    switch (failure) {
    case ConnectFailure::UnknownHost:
        return "找不到主机 " + host + ":请检查串口服务器的名称或地址。";
    case ConnectFailure::Refused:
        return where + " 拒绝连接:串口服务器的这个端口没有开启,或地址、端口号写错了。";
    case ConnectFailure::TimedOut:
        return "连接 " + where + " 超时:串口服务器没有应答,请检查网络、地址和端口号。";
    case ConnectFailure::Unreachable:
        return "无法到达 " + host + ":网络不通,请检查网线和本机的 IP 设置。";
    case ConnectFailure::Other:
        break;
    }
    return "无法连接 " + where + "(错误 " + std::to_string(code) + ")。";
}

} // namespace hq5n::net
