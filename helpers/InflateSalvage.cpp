/*
 * Inflates with zlib in 64 KiB output steps, appending each step to the result until the stream
 * ends, fails or runs out of input.
 */
#include "InflateSalvage.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

InflatedData InflateWhatIsLeft(std::string_view compressed, std::size_t budget)
{
    InflatedData result;
    z_stream stream{};
    // If zlib cannot start, the result is empty and neither flag is set.
    if (inflateInit(&stream) != Z_OK)
        return result;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    std::size_t fed = 0;
    char chunk[64 * 1024];
    while (true)
    {
        if (stream.avail_in == 0 && fed < compressed.size())
        {
            // avail_in is a uInt, so input longer than UINT_MAX is fed in pieces.
            const std::size_t part = std::min<std::size_t>(compressed.size() - fed, UINT_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
            stream.avail_in = static_cast<uInt>(part);
            fed += part;
        }
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - stream.avail_out;
        // result.data never grows past budget, so this subtraction cannot wrap; going over drops
        // everything kept so far.
        if (produced > budget - result.data.size())
        {
            result = InflatedData{{}, false, true};
            break;
        }
        result.data.append(chunk, produced);
        if (status == Z_STREAM_END)
        {
            result.complete = true;
            break;
        }
        // Damage, or the input is used up: what came out so far is all there is.
        if (status != Z_OK || (produced == 0 && stream.avail_in == 0 && fed == compressed.size()))
            break;
    }
    inflateEnd(&stream);
    return result;
}
