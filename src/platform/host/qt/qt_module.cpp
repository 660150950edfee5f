// The Qt module's one entry: the host and the instance channel behind the table the executable
// calls (qt_module.h).
#include "platform/host/qt/qt_module.h"

#include <memory>

#include "platform/host/qt/qt_host.h"
#include "platform/host/qt/qt_instance.h"

namespace qib::host {
namespace {

// Held from open() to close(); the channel goes first, as it listens on the host's loop.
std::unique_ptr<QtHost> s_host;
std::unique_ptr<InstanceChannel> s_channel;

ModuleHandOff hand_off(const std::vector<std::string> &paths, std::string *why)
{
    switch (InstanceChannel::hand_off(paths, why)) {
    case InstanceChannel::HandOff::taken:
        return ModuleHandOff::taken;
    case InstanceChannel::HandOff::refused:
        return ModuleHandOff::refused;
    case InstanceChannel::HandOff::none:
        break;
    }
    return ModuleHandOff::none;
}

Host *open(int &argc, char **argv, std::string *why)
{
    if (!s_host)
        s_host = QtHost::create(argc, argv, why);
    return s_host.get();
}

bool listen(OpenDocumentsFn open_documents, std::string *why)
{
    if (!s_host || InstanceChannel::socket_path().empty())
        return true;
    if (!s_channel)
        s_channel = std::make_unique<InstanceChannel>();
    return s_channel->listen(std::move(open_documents), why);
}

void close()
{
    s_channel.reset();
    s_host.reset();
}

constexpr QtModule kModule{kQtModuleAbi, sizeof(QtModule), hand_off, open, listen, close};

} // namespace
} // namespace qib::host

extern "C" __attribute__((visibility("default"))) const qib::host::QtModule *qib_qt_module(void)
{
    return &qib::host::kModule;
}
