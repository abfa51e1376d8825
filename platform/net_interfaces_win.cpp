#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/socket_address.h"

namespace bv::platform {

namespace {

// The name the user knows the adapter by ("Ethernet", "Wi-Fi", or in
// Korean on a Korean system).
std::string friendlyName(const wchar_t* name) {
    if (!name || !*name) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);  // the terminating NUL the call counted
    return out;
}

std::vector<NetInterface> readInterfaces() {
    std::vector<NetInterface> list;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list can grow between the call that sizes it and the one that fills it.
    std::vector<char> buffer(16 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
    }
    if (rc != NO_ERROR) return list;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        NetInterface& entry = list.emplace_back();
        entry.name = friendlyName(adapter->FriendlyName);
        if (entry.name.empty() && adapter->AdapterName) entry.name = adapter->AdapterName;
        entry.up = adapter->OperStatus == IfOperStatusUp;
        entry.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next)
            if (std::string text = addressOf(unicast->Address.lpSockaddr).ip; !text.empty())
                entry.addresses.push_back(std::move(text));
    }
    return list;
}

}  // namespace

// Reading the adapters takes milliseconds (several more under Wine), and
// every state the page asks for names the addresses: one reading serves for
// two seconds.
std::vector<NetInterface> networkInterfaces() {
    static std::mutex mu;
    static std::vector<NetInterface> last;
    static std::optional<std::chrono::steady_clock::time_point> readAt;
    std::lock_guard lock(mu);
    const auto now = std::chrono::steady_clock::now();
    if (!readAt || now - *readAt > std::chrono::seconds(2)) {
        last = readInterfaces();
        readAt = now;
    }
    return last;
}

}  // namespace bv::platform

#endif  // _WIN32
