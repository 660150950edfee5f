// One fuzz input through the code fragment member walk and the console cutting of a loader's
// reason; shared by the libFuzzer target and the test that replays inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dl/dl.h"
#include "plugins/cfrg.h"

inline void cfrg_fuzz_one(const std::uint8_t *data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    for (const qib::FragmentMember &m : qib::cfrg_members(bytes))
        (void)m.name.size();
    for (const std::string &piece : qib::dl::pieces(std::string(bytes)))
        (void)piece.size();
}
