// Call counters, failure injection and the reset of the whole host layer.
#include "host_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

namespace host::detail {

namespace {
std::map<std::string, std::unique_ptr<CallSlot>>& slots() {
    static std::map<std::string, std::unique_ptr<CallSlot>> table;
    return table;
}

bool tracing;
std::vector<std::string> trace;

std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

CallSlot& callSlot(const char* name) {
    auto& entry = slots()[name];
    if (!entry) {
        entry = std::make_unique<CallSlot>();
        entry->name = name;
    }
    return *entry;
}

const CallSlot::Fault* enterCall(CallSlot& slot) {
    slot.count++;
    if (tracing) trace.push_back(slot.name);
    for (const CallSlot::Fault& fault : slot.faults)
        if (slot.count == fault.at || (fault.keep && slot.count > fault.at)) return &fault;
    return nullptr;
}

bool failsNow(CallSlot& slot) {
    return enterCall(slot) != nullptr;
}

bool pathFails(const CallSlot& slot, const char* path) {
    if (slot.failPaths.empty()) return false;
    WinPath full;
    if (!fullPath(path, full)) return false;
    const std::string name = upper(formatPath(full));
    return std::find(slot.failPaths.begin(), slot.failPaths.end(), name) != slot.failPaths.end();
}

} // namespace host::detail

namespace host {

using namespace detail;

void reset() {
    tracing = false;
    trace.clear();
    for (auto& [name, slot] : slots()) {
        slot->count = 0;
        slot->faults.clear();
        slot->failPaths.clear();
    }
    resetFiles();
    resetFolders();
    resetMemory();
    resetProcess();
    resetText();
    resetWide();
    resetInstaller();
    resetTime();
    resetWindows();
    resetUi();
}

std::string freshFolder(const std::string& name) {
    const char* base = std::getenv("TOLVEX_TEST_TMP");
    std::filesystem::path dir = base && *base ? base : "/tmp";
    dir /= "tolvex-" + name + "-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

unsigned callCount(const std::string& call) {
    return callSlot(call.c_str()).count;
}

void failCall(const std::string& call, unsigned nth, bool keepFailing) {
    CallSlot& slot = callSlot(call.c_str());
    slot.faults.push_back({slot.count + std::max(nth, 1u), keepFailing, -1});
}

void shortenCall(const std::string& call, unsigned nth, UINT bytes, bool keepFailing) {
    CallSlot& slot = callSlot(call.c_str());
    slot.faults.push_back({slot.count + std::max(nth, 1u), keepFailing, long(bytes)});
}

void traceCalls() {
    tracing = true;
}

const std::vector<std::string>& callTrace() {
    return trace;
}

void failPath(const std::string& call, const std::string& winPath) {
    WinPath full;
    if (fullPath(winPath.c_str(), full))
        callSlot(call.c_str()).failPaths.push_back(upper(formatPath(full)));
}

} // namespace host
