// The global and local heaps. Every live block is tracked, so tests can see
// leaks; freeing a block twice or freeing something that is no block aborts.
// Blocks without a zero-fill flag start filled with 0xCD, so logic that
// relies on zeros it did not ask for shows up.
#include "host_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

struct Block {
    void* memory;
    size_t size;
    bool global;
    bool moveable; // the handle is not the address
    int locks;
};

// Keyed by handle; for fixed blocks the handle is the address. Decoding
// allocates and frees a few tables per block of compressed data, so the
// bookkeeping is a hash table.
std::unordered_map<uintptr_t, Block> blocks(4096);
uintptr_t nextMoveableHandle = 0x6A000;
const void* watchedBlock; // its bytes are kept when it is freed
std::vector<uint8_t> watchedContents;

[[noreturn]] void misuse(const char* call, const void* handle) {
    std::fprintf(stderr, "host layer: %s of %p, which is no live block\n", call, handle);
    std::abort();
}

HANDLE allocate(host::detail::CallSlot& slot, bool global, UINT flags, SIZE_T bytes) {
    if (host::detail::failsNow(slot)) return nullptr;
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory) return nullptr;
    std::memset(memory, (flags & GMEM_ZEROINIT) ? 0 : 0xCD, bytes);
    const bool moveable = global && (flags & GMEM_MOVEABLE);
    const uintptr_t handle = moveable ? (nextMoveableHandle += 8) : uintptr_t(memory);
    blocks[handle] = {memory, bytes, global, moveable, 0};
    return HANDLE(handle);
}

auto findBlock(HANDLE handle, bool global) {
    auto it = blocks.find(uintptr_t(handle));
    return it != blocks.end() && it->second.global == global ? it : blocks.end();
}

Block* blockOf(HANDLE handle, bool global) {
    auto it = findBlock(handle, global);
    return it != blocks.end() ? &it->second : nullptr;
}

// GlobalFree and LocalFree: null on success; anything that is no live block
// of that heap aborts.
HANDLE release(host::detail::CallSlot& slot, HANDLE handle, bool global) {
    host::detail::enterCall(slot);
    if (!handle) return nullptr;
    auto it = findBlock(handle, global);
    if (it == blocks.end()) misuse(global ? "GlobalFree" : "LocalFree", handle);
    if (watchedBlock && it->second.memory == watchedBlock) {
        const uint8_t* bytes = static_cast<const uint8_t*>(it->second.memory);
        watchedContents.assign(bytes, bytes + it->second.size);
        watchedBlock = nullptr;
    }
    std::free(it->second.memory);
    blocks.erase(it);
    return nullptr;
}

} // namespace

void host::detail::resetMemory() {
    for (auto& [handle, block] : blocks)
        std::free(block.memory);
    blocks.clear();
    watchedBlock = nullptr;
    watchedContents.clear();
}

void host::watchFree(const void* address) {
    watchedBlock = address;
    watchedContents.clear();
}

const std::vector<uint8_t>& host::watchedBytesAtFree() {
    return watchedContents;
}

size_t host::detail::blockBytesFrom(const void* address) {
    const uintptr_t a = uintptr_t(address);
    for (const auto& [handle, block] : blocks) {
        const uintptr_t start = uintptr_t(block.memory);
        if (a >= start && a < start + block.size) return start + block.size - a;
    }
    return 0;
}

int host::liveBlocks() {
    return int(blocks.size());
}

size_t host::liveBytes() {
    size_t total = 0;
    for (const auto& [handle, block] : blocks)
        total += block.size;
    return total;
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    HOST_CALL("GlobalAlloc");
    return allocate(hostCall_, true, flags, bytes);
}

LPVOID WINAPI GlobalLock(HGLOBAL handle) {
    HOST_CALL("GlobalLock");
    if (host::detail::failsNow(hostCall_)) return nullptr;
    Block* block = blockOf(handle, true);
    if (!block) return nullptr;
    block->locks++;
    return block->memory;
}

BOOL WINAPI GlobalUnlock(HGLOBAL handle) {
    HOST_CALL("GlobalUnlock");
    host::detail::enterCall(hostCall_);
    Block* block = blockOf(handle, true);
    if (!block) return FALSE;
    if (block->locks > 0) block->locks--;
    return block->locks > 0;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL handle) {
    HOST_CALL("GlobalFree");
    return release(hostCall_, handle, true);
}

HGLOBAL WINAPI GlobalHandle(LPCVOID address) {
    HOST_CALL("GlobalHandle");
    host::detail::enterCall(hostCall_);
    for (const auto& [handle, block] : blocks)
        if (block.global && block.memory == address) return HGLOBAL(handle);
    return nullptr;
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    HOST_CALL("LocalAlloc");
    return allocate(hostCall_, false, flags & ~UINT(GMEM_MOVEABLE), bytes);
}

HLOCAL WINAPI LocalFree(HLOCAL handle) {
    HOST_CALL("LocalFree");
    return release(hostCall_, handle, false);
}
