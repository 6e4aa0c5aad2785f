#pragma once

// The raw-deflate decoder the copy threads' readers share (gzip, zip entries, the deflated
// data inside an encrypted stream). Internal to the copy threads.

#include "platform/Translation.h"

#include <QString>

#include <memory>
#include <zlib.h>

namespace extfiletools {

inline QString UnexpectedEndText()
{
    return Tr("Unexpected end of compressed data");
}

// A raw-deflate decoder fed with input blocks; output goes out in blocks of the given buffer.
// Its state (tables and window, some 40 KiB) is kept for the thread's next decoder: a run
// over many small files sets one up, not one per file.
class TInflater {
public:
    static constexpr int DataError = -1;

    TInflater() : FStream(TakeState()) { }
    ~TInflater()
    {
        if (FStream && !Spare())
            Spare() = std::move(FStream);
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    bool Ended() const { return FEnded; }
    // Input bytes after the end of the stream that the last Feed did not take.
    qint64 Leftover() const { return FEnded ? FStream->avail_in : 0; }
    QString Message() const
    {
        return FStream && FStream->msg ? QString::fromLatin1(FStream->msg)
                                       : Tr("Invalid compressed data");
    }

    // 0, DataError, or the first non-zero result of Emit(Data, Count).
    template<class EmitFn>
    int Feed(const char* In, qint64 Count, char* Out, quint32 OutSize, EmitFn&& Emit)
    {
        if (!FStream)
            return DataError;
        z_stream& z = *FStream;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In));
        z.avail_in = uInt(Count);
        bool full = false;
        while (!FEnded && (z.avail_in > 0 || full)) {
            z.next_out = reinterpret_cast<Bytef*>(Out);
            z.avail_out = OutSize;
            const int rc = inflate(&z, Z_NO_FLUSH);
            const qint64 produced = qint64(OutSize) - z.avail_out;
            if (rc == Z_STREAM_END)
                FEnded = true;
            else if (rc == Z_BUF_ERROR && produced == 0)
                break;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                return DataError;
            if (produced > 0)
                if (const int status = Emit(Out, produced))
                    return status;
            full = z.avail_out == 0;
        }
        return 0;
    }

private:
    struct TStateEnd {
        void operator()(z_stream* State) const
        {
            inflateEnd(State);
            delete State;
        }
    };
    using TState = std::unique_ptr<z_stream, TStateEnd>;

    static TState& Spare()
    {
        thread_local TState spare;
        return spare;
    }
    // The thread's spare state made new, else a new one; none when zlib has no memory.
    static TState TakeState()
    {
        TState state = std::move(Spare());
        if (state && inflateReset(state.get()) == Z_OK)
            return state;
        state.reset(new z_stream {});
        if (inflateInit2(state.get(), -MAX_WBITS) != Z_OK)
            state.reset();
        return state;
    }

    TState FStream;
    bool FEnded = false;
};

}  // namespace extfiletools
