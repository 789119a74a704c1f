// Loading a movie while its bytes arrive: the sniffer that tells movies from
// JPEG, MP3 and variables text, the two append paths (movie bytes into one
// buffer of the stated length, inflated on the way for "CVQ"; other loads
// into a buffer that grows), the header and the count of complete frames,
// starting the movie as soon as its first frame is in, the end of the
// transfer, and import resolution.
//
// A movie's buffer is allocated once at its stated length (capped), so the
// definitions, actions and labels that point into it stay valid while the
// rest arrives; only data loads, which nothing points into, grow theirs.
#include <cstring>
#include <new>

#include "foundation/ChunkAllocator.h"
#include "foundation/Clock.h"
#include "foundation/CoreGlobals.h"
#include "movie/CorePlayer.h"
#include "movie/DisplayList.h"
#include "movie/MovieHeader.h"
#include "movie/MovieInflater.h"
#include "movie/MovieLoadServices.h"
#include "movie/MovieServices.h"
#include "movie/MovieTimeline.h"
#include "movie/MovieWriter.h"
#include "movie/MpegFrameHeader.h"
#include "script/ScriptObject.h"

namespace {

constexpr int32_t kTagEnd = 0;
constexpr int32_t kTagShowFrame = 1;
constexpr int32_t kTagDoInitAction = 59;
constexpr int32_t kTagEnableDebugger2 = 64;
constexpr uint32_t kEventLoad = 1;
constexpr uint32_t kEventData = 256;
constexpr uint32_t kFileHeaderSize = 8;
// Growth step of a data load's buffer beyond what a piece needs.
constexpr uint32_t kDataSlack = 2049;

// ASCII letters only, independent of the locale.
uint8_t Lower(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

// Input shorter than the prefix does not match, and no byte at or past n is read.
bool StartsWithNoCase(const uint8_t* bytes, size_t n, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= n || Lower(bytes[i]) != Lower(static_cast<uint8_t>(prefix[i]))) return false;
  }
  return true;
}

template <typename T>
void Destroy(T*& object) {
  // Memory comes from AllocMem, so the destructor is run by hand and the block goes back through
  // FreeMem. The caller's pointer is nulled, which makes a second call harmless.
  if (!object) return;
  object->~T();
  FreeMem(object);
  object = nullptr;
}

template <typename T, typename... Args>
T* Create(Args... args) {
  // Returns null when memory runs out, without running a constructor.
  void* block = AllocMem(sizeof(T));
  return block ? new (block) T(args...) : nullptr;
}

// "_levelN" (any case, N decimal) -> N; -1 otherwise.
int32_t LevelNumberOf(const char* path) {
  // The length 6 is passed unmeasured: in a shorter string the terminator already fails to match,
  // so the comparison stops there.
  if (!path || !StartsWithNoCase(reinterpret_cast<const uint8_t*>(path), 6, "_level")) return -1;
  const char* p = path + 6;
  if (*p < '0' || *p > '9') return -1;
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Checked at each digit, so a long run of digits can't overflow n.
    if (n > kMaxUserLevel) return -1;
  }
  // Trailing text makes the name invalid: "_level2" gives 2, "_level2x" gives -1.
  return *p ? -1 : static_cast<int32_t>(n);
}

class DefaultLoadServices : public MovieLoadServices {};

}  // namespace

MovieLoadServices& MovieLoadServices::Default() {
  static DefaultLoadServices instance;
  return instance;
}

void MovieTimeline::LoadResources::FreeCollected() {
  FreeMem(collect);
  collect = nullptr;
  collectSize = collectCapacity = 0;
}

void MovieTimeline::LoadResources::Release() {
  FreeCollected();
  Destroy(inflater);
  Destroy(streamingSound);
  FreeMem(url);
  url = nullptr;
  if (debugInfoFor) {
    MovieHandle* h = debugInfoFor;
    // Cleared before the release, so a call that led back here would find no handle to release
    // again.
    debugInfoFor = nullptr;
    h->Release();
  }
}

MovieLoadServices& MovieTimeline::LoadServices() const {
  return loadServices ? *loadServices : MovieLoadServices::Default();
}

// Returns the loading state to that of a fresh load. The movie's buffer and the URL text are left
// alone.
void MovieTimeline::ResetLoad() {
  load.FreeCollected();
  Destroy(load.streamingSound);
  // `inflater` may be a second pointer to the same object. It has to be compared before Destroy
  // nulls load.inflater, or it would be left dangling.
  if (inflater == load.inflater) inflater = nullptr;
  Destroy(load.inflater);
  contentKind = kContentUndecided;
  dataExpectedLength = -1;
  bufferCapacity = 0;
  debugInfoLoad = 0;
  debuggerScanPosition = 0;
  sniffRetrySize = 0;
}

bool MovieTimeline::SetURLText(const char* url) {
  // The old text goes first, so a failed allocation leaves no URL. For the same reason `url` must
  // not point into load.url.
  FreeMem(load.url);
  load.url = nullptr;
  if (!url) return true;
  const size_t n = std::strlen(url);
  load.url = static_cast<char*>(AllocMem(n + 1));
  if (!load.url) return false;
  std::memcpy(load.url, url, n + 1);
  return true;
}

// Looser than the check in AppendMovieData, which wants the exact upper-case signature: "xvq" is
// taken for a movie here and then ends as a bad header. At least three bytes are needed, even for
// "<?".
bool MovieTimeline::IsMovieData(const uint8_t* bytes, size_t n) {
  if (!bytes || n < 3) return false;
  return StartsWithNoCase(bytes, n, "XVQ") || StartsWithNoCase(bytes, n, "CVQ") ||
         StartsWithNoCase(bytes, n, "<?");
}

bool MovieTimeline::IsPlayerRoot() const {
  return player && this == &player->rootMovie;
}

bool MovieTimeline::GetFrameSize(int32_t* width, int32_t* height) const {
  if (status != 0 || !headerRead) return false;
  // 64-bit: a hostile rectangle's extent does not fit 32 bits.
  if (width) *width = static_cast<int32_t>((int64_t{frameRect.xmax} - frameRect.xmin) / 20);
  if (height) *height = static_cast<int32_t>((int64_t{frameRect.ymax} - frameRect.ymin) / 20);
  return true;
}

void MovieTimeline::SetExpectedLength(int32_t length) {
  // This is the length the transfer states. expectedLength is separate and comes from the movie's
  // own header.
  dataExpectedLength = length;
  if (!loadTarget.IsUndefined()) LoadServices().SetVariablesLoadExpected(*this, length);
}

void MovieTimeline::SetBytesTotal(int32_t n) {
  if (loadTarget.IsObject() && loadTarget.object)
    loadTarget.object->SetNumberMember("_bytesTotal", n > 0 ? n : 0, false);
}

void MovieTimeline::FireDataEvent() {
  if (displayList && displayList->services) displayList->services->FireClipEvent(*this, kEventData, false);
}

// ---------------------------------------------------------------------------
// Sniffing.

bool MovieTimeline::Collect(const uint8_t* bytes, size_t n) {
  if (n == 0) return true;
  // 64-bit, so that the sum can't wrap before it is compared with the limit. A refusal leaves the
  // bytes already held as they were.
  const uint64_t needed = uint64_t{load.collectSize} + n;
  if (needed > kMaxDataLength) return false;
  if (needed > load.collectCapacity) {
    uint64_t capacity;
    if (!load.collect) {
      // The transfer's stated length when it is given and covers the piece.
      capacity = dataExpectedLength > 0 && static_cast<uint64_t>(dataExpectedLength) >= needed
                     ? static_cast<uint64_t>(dataExpectedLength)
                     : needed;
      // A stated length above the limit is ignored, and the first buffer then just fits the piece.
      if (capacity > kMaxDataLength) capacity = needed;
    } else {
      // Doubling, so a transfer without a stated length costs linear time.
      capacity = uint64_t{load.collectCapacity} * 2;
      if (capacity < needed) capacity = needed;
      if (capacity > kMaxDataLength) capacity = kMaxDataLength;
    }
    uint8_t* grown = static_cast<uint8_t*>(AllocMem(static_cast<size_t>(capacity)));
    if (!grown) return false;
    if (load.collectSize) std::memcpy(grown, load.collect, load.collectSize);
    FreeMem(load.collect);
    load.collect = grown;
    load.collectCapacity = static_cast<uint32_t>(capacity);
  }
  std::memcpy(load.collect + load.collectSize, bytes, n);
  load.collectSize = static_cast<uint32_t>(needed);
  return true;
}

// Decides the content kind once, in the order movie, JPEG, variables, MP3. When nothing fits yet
// it stays undecided and is asked again as more bytes are collected.
void MovieTimeline::SniffCollected() {
  const uint8_t* bytes = load.collect;
  const uint32_t n = load.collectSize;
  if (contentKind != kContentUndecided || n == 0) return;
  const bool soundLoad = (loadFlags & (kLoadStreamingSound | kLoadEventSound)) != 0;
  if (IsMovieData(bytes, n)) {
    contentKind = kContentMovie;
    // In a sound load the movie bytes stay collected and are appended when the transfer ends.
    // Otherwise they move to the movie buffer now, and later pieces go there directly.
    if (!soundLoad) {
      AppendData(bytes, n);
      load.FreeCollected();
      StartIfReady();
    }
    return;
  }
  // FF D8 is the marker that opens a JPEG file. Conversion waits until the transfer is complete.
  if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    contentKind = kContentJpeg;
    LoadServices().MarkMediaContent(*this);
    return;
  }
  if (!loadTarget.IsUndefined()) {
    contentKind = kContentVariables;
    return;
  }
  // RIFF data stays undecided here, so at the end of the transfer it is appended as it came,
  // without conversion.
  if (!soundLoad || StartsWithNoCase(bytes, n, "RIFF")) return;
  // Looking again only once the bytes have grown by half keeps a long run of
  // small pieces that are not MP3 linear.
  if (n < sniffRetrySize) return;
  if (FindMpegAudioStart(bytes, n, nullptr) >= 0) {
    contentKind = (loadFlags & kLoadStreamingSound) ? kContentStreamingSound : kContentEventSound;
    LoadServices().MarkMediaContent(*this);
    return;
  }
  // After a miss at 1000 bytes the next search waits for 1500. The minimum step of 1 keeps very
  // short input moving forward.
  sniffRetrySize = n + (n / 2 > 1 ? n / 2 : 1);
}

void MovieTimeline::PushData(const uint8_t* bytes, size_t n) {
  if (!bytes || n == 0) return;
  // Nothing held means a new load into a movie that was unloaded (Unload
  // keeps the sniffer's verdict): decide afresh.
  if (!buffer && headerBytesCollected == 0 && load.collectSize == 0 && !load.streamingSound) {
    contentKind = kContentUndecided;
    bufferCapacity = 0;
    sniffRetrySize = 0;
    debuggerScanPosition = 0;
  }
  const bool soundLoad = (loadFlags & (kLoadStreamingSound | kLoadEventSound)) != 0;
  // A first piece that can be judged at once skips the collecting buffer. Loads into a script
  // object do so too, whatever they hold; AppendData then sends them down the data path.
  if (contentKind == kContentUndecided && load.collectSize == 0 &&
      (IsMovieData(bytes, n) || loadTarget.IsObject()))
    contentKind = kContentMovie;
  if ((contentKind == kContentMovie || debugInfoLoad) && !soundLoad) {
    AppendData(bytes, n);
    StartIfReady();
    return;
  }
  // On failure the piece is dropped and the status records the lack of memory.
  if (!Collect(bytes, n)) {
    status = kStatusNoMemory;
    return;
  }
  SniffCollected();
  if (!loadTarget.IsUndefined()) LoadServices().SetVariablesLoadSize(*this, load.collectSize);
  // A streaming sound is converted piece by piece; the other collected kinds wait for
  // SetDataComplete.
  if (contentKind == kContentStreamingSound) ConvertCompleted();
}

// ---------------------------------------------------------------------------
// Conversion of JPEG and MP3 files.

void MovieTimeline::ConvertCompleted() {
  const uint8_t* bytes = load.collect;
  const uint32_t n = load.collectSize;
  switch (contentKind) {
    case kContentJpeg:
    case kContentEventSound: {
      MovieWriter writer;
      const bool written = contentKind == kContentJpeg ? WriteJpegMovie(bytes, n, &writer)
                                                       : WriteEventSoundMovie(bytes, n, &writer);
      // The writer holds the finished movie, so the source bytes can go before the movie buffer is
      // allocated. If writing failed nothing is appended.
      load.FreeCollected();
      if (written) AppendData(writer.Data(), writer.Length());
      StartIfReady();
      return;
    }
    case kContentStreamingSound: {
      // Created at the first piece and kept across calls until FinishStreamingSound destroys it.
      if (!load.streamingSound) load.streamingSound = Create<StreamingSoundMovie>();
      StreamingSoundMovie* sound = load.streamingSound;
      if (!sound) {
        status = kStatusNoMemory;
        load.FreeCollected();
        return;
      }
      if (n) sound->Feed(bytes, n);
      // Both sides are emptied each time: the collected bytes so that they are fed once, the
      // output so that it is appended once.
      load.FreeCollected();
      if (sound->OutputLength()) AppendData(sound->Output(), sound->OutputLength());
      sound->ClearOutput();
      StartIfReady();
      return;
    }
    // Variables text, undecided data, and movie bytes held back by a sound load are appended
    // unchanged.
    default:
      if (n) {
        if (!loadTarget.IsUndefined()) LoadServices().SetVariablesLoadSize(*this, n);
        AppendData(bytes, n);
      }
      load.FreeCollected();
      return;
  }
}

void MovieTimeline::FinishStreamingSound() {
  StreamingSoundMovie* sound = load.streamingSound;
  if (!sound) return;
  // Bytes still collected have to be fed before Finish closes the sound.
  if (load.collectSize) ConvertCompleted();
  sound->Finish();
  if (sound->OutputLength()) AppendData(sound->Output(), sound->OutputLength());
  sound->ClearOutput();
  if (buffer && dataLength >= static_cast<int32_t>(kFileHeaderSize)) {
    // The total length is not known while the sound streams, so the header already in the buffer
    // is corrected at the end.
    StreamingSoundMovie::PatchTotalLength(buffer, static_cast<size_t>(dataLength), sound->TotalLength());
    // Now the whole movie is known: every frame is there.
    expectedLength = dataLength;
  }
  Destroy(load.streamingSound);
}

// ---------------------------------------------------------------------------
// Appending.

void MovieTimeline::AppendData(const uint8_t* bytes, size_t n) {
  if (!bytes && n) return;
  // Data for a script target, debug information and streaming sounds have no fixed final size and
  // use the growing buffer. Everything else goes into the buffer sized from the movie's header.
  if (!loadTarget.IsUndefined() || debugInfoLoad || (loadFlags & kLoadStreamingSound)) {
    AppendLoadData(bytes, n);
  } else {
    AppendMovieData(bytes, n);
  }
}

// The buffer of a data load: at least `needed` bytes and a terminator, and
// `atLeast` when that is more (and allowed).
bool MovieTimeline::GrowBuffer(uint32_t needed, uint32_t atLeast) {
  // Strictly below the limit, because one byte beyond `needed` is kept for the terminator. The
  // test on the next line leaves that byte for the same reason.
  if (needed >= kMaxDataLength) return false;
  if (buffer && needed < bufferCapacity) return true;
  uint64_t capacity = uint64_t{needed} + kDataSlack;
  if (capacity < atLeast) capacity = atLeast;
  // Doubling keeps many small pieces from copying too often. A first piece of 1000 bytes gets
  // 3049; once 3049 are needed the buffer grows to 6098, since 3049 + 2049 is less.
  if (capacity < uint64_t{bufferCapacity} * 2) capacity = uint64_t{bufferCapacity} * 2;
  if (capacity > kMaxDataLength) capacity = kMaxDataLength;
  uint8_t* grown = static_cast<uint8_t*>(AllocMem(static_cast<size_t>(capacity)));
  if (!grown) return false;
  if (buffer && dataLength > 0) std::memcpy(grown, buffer, static_cast<size_t>(dataLength));
  uint8_t* old = buffer;
  buffer = grown;
  bufferCapacity = static_cast<uint32_t>(capacity);
  // When DeferBufferFree returns true the old buffer is not freed here. Code outside this function
  // must not go on using the old `buffer` value after a growth.
  if (old && !Services().DeferBufferFree(old)) FreeMem(old);
  // Readers follow the new base.
  const int32_t position = reader.Position();
  reader.SetData(buffer, static_cast<uint32_t>(dataLength), version);
  reader.SetPosition(position);
  return true;
}

void MovieTimeline::AppendLoadData(const uint8_t* bytes, size_t n) {
  // After a failed growth later pieces are dropped, so the data can't continue with a gap in it.
  if (status == kStatusNoMemory) return;
  const bool streaming = (loadFlags & kLoadStreamingSound) != 0;
  uint32_t atLeast = 0;
  if (!buffer && streaming && dataExpectedLength > 0) {
    // The synthesised movie is a little longer than the MP3 it wraps.
    const uint64_t guess = uint64_t{static_cast<uint32_t>(dataExpectedLength)} * 6 / 5 + 1;
    // For an MP3 of 1000000 bytes the first buffer is asked to hold 1200001, so growth is rarely
    // needed.
    atLeast = static_cast<uint32_t>(guess < kMaxDataLength ? guess : kMaxDataLength);
  }
  const uint64_t needed = uint64_t{static_cast<uint32_t>(dataLength)} + n;
  if (needed >= kMaxDataLength || !GrowBuffer(static_cast<uint32_t>(needed), atLeast)) {
    status = kStatusNoMemory;
    return;
  }
  if (n) std::memcpy(buffer + dataLength, bytes, n);
  dataLength = static_cast<int32_t>(needed);
  // The terminator lets the data be read as a C string. It is not counted in dataLength.
  buffer[dataLength] = 0;
  reader.SetSize(static_cast<uint32_t>(dataLength));
  if (debugInfoLoad) return;
  if (streaming) {
    // The version is the fourth byte, so it can be read once more than three bytes are in. The
    // reader is then moved past the file header if it still stands inside it.
    if (dataLength > 3 && !headerRead) {
      version = buffer[3];
      if (reader.Position() < static_cast<int32_t>(kFileHeaderSize)) {
        reader.SetData(buffer, static_cast<uint32_t>(dataLength), version);
        reader.SetPosition(kFileHeaderSize);
      }
    }
    ParseHeader();
  }
  if (loadTarget.IsObject() && loadTarget.object)
    loadTarget.object->SetNumberMember("_bytesLoaded", dataLength, false);
}

void MovieTimeline::AppendMovieData(const uint8_t* bytes, size_t n) {
  // Any earlier failure stops the load; later pieces are ignored.
  if (status != 0) return;
  // A negative expectedLength means the 8-byte file header has not been accepted yet. It may
  // arrive split: with 5 bytes held and a piece of 10, 3 complete the header and 7 go on as
  // content.
  if (expectedLength < 0) {
    const size_t want = kFileHeaderSize - static_cast<size_t>(headerBytesCollected);
    const size_t take = n < want ? n : want;
    std::memcpy(headerBuffer + headerBytesCollected, bytes, take);
    headerBytesCollected += static_cast<int32_t>(take);
    bytes += take;
    n -= take;
    if (headerBytesCollected < static_cast<int32_t>(kFileHeaderSize)) return;
    // The alias is dropped before the object it points to is destroyed, as in ResetLoad.
    if (inflater == load.inflater) inflater = nullptr;
    Destroy(load.inflater);
    const bool plain = headerBuffer[0] == 'X';
    if ((!plain && headerBuffer[0] != 'C') || headerBuffer[1] != 'V' || headerBuffer[2] != 'Q') {
      status = kStatusBadHeader;
      return;
    }
    const int32_t oldVersion = version;
    version = headerBuffer[3];
    // Told as soon as the version byte is known, before the length is checked.
    LoadServices().MovieVersionKnown(*this, oldVersion, version);
    const uint32_t length = uint32_t{headerBuffer[4]} | uint32_t{headerBuffer[5]} << 8 |
                            uint32_t{headerBuffer[6]} << 16 | uint32_t{headerBuffer[7]} << 24;
    // The bounds keep length + 1 from being a wild allocation and the length from turning negative
    // as an int32_t.
    if (length < kFileHeaderSize || length > kMaxMovieLength) {
      status = kStatusBadHeader;
      return;
    }
    if (!plain) {
      // The stated length is the uncompressed one; here it serves as a hint for the size of the
      // input buffer.
      load.inflater = Create<MovieInflater>(length);
      if (!load.inflater) {
        status = kStatusNoMemory;
        return;
      }
      inflater = load.inflater;
    }
    if (buffer) return;  // a movie already in place is not replaced under its readers
    buffer = static_cast<uint8_t*>(AllocMem(size_t{length} + 1));
    if (!buffer) {
      status = kStatusNoMemory;
      return;
    }
    bufferCapacity = length + 1;
    // The stored header opens the buffer, so offsets in the movie count from the start of the
    // file, header included.
    std::memcpy(buffer, headerBuffer, kFileHeaderSize);
    expectedLength = static_cast<int32_t>(length);
    dataLength = kFileHeaderSize;
    SetTagData(buffer, kFileHeaderSize, kFileHeaderSize, 0);
  }
  if (n && buffer) {
    if (!load.inflater) {
      // Bytes past the stated length are dropped, which keeps the copy inside the buffer.
      const size_t room = static_cast<size_t>(expectedLength - dataLength);
      const size_t copy = n < room ? n : room;
      std::memcpy(buffer + dataLength, bytes, copy);
      dataLength += static_cast<int32_t>(copy);
    } else {
      if (!load.inflater->Feed(bytes, n)) {
        status = kStatusNoMemory;
        return;
      }
      if (!InflateAvailable()) {
        status = kStatusInflateError;
        return;
      }
    }
    // The reader's end moves with dataLength, so it can't run into the part of the buffer not yet
    // filled.
    reader.SetSize(static_cast<uint32_t>(dataLength));
  }
  ParseHeader();
}

// Inflates as much as the held input allows. True means no error, not that the movie is complete;
// compare dataLength with expectedLength for that.
bool MovieTimeline::InflateAvailable() {
  MovieInflater* z = load.inflater;
  if (!z || !buffer) return true;
  while (dataLength < expectedLength) {
    size_t produced = 0;
    if (!z->Inflate(buffer + dataLength, static_cast<size_t>(expectedLength - dataLength), &produced))
      return false;
    // Nothing produced means that the input is used up or the stream has ended. Without this test
    // the loop would not end.
    if (produced == 0) break;
    dataLength += static_cast<int32_t>(produced);
  }
  // The stored movie reads as a plain one.
  buffer[0] = 'X';
  return true;
}

// ---------------------------------------------------------------------------
// Header, frame count and the debugger-enable scan.

int32_t MovieTimeline::ParseHeader() {
  // Called after each piece and again at the end of the transfer. It takes up where the last call
  // stopped, and does nothing once an error is set.
  if (status != 0 || !buffer) return status;
  const bool allBytes =
      expectedLength >= static_cast<int32_t>(kFileHeaderSize) && dataLength >= expectedLength;
  if (!headerRead) {
    MovieHeader header;
    const HeaderStatus parsed = ParseMovieHeader(buffer, static_cast<uint32_t>(dataLength), &header);
    // A header still incomplete when all bytes are in can never be completed, so it counts as bad.
    if (parsed == HeaderStatus::kInvalid || (parsed == HeaderStatus::kNeedMoreBytes && allBytes)) {
      status = kStatusBadHeader;
      return status;
    }
    if (parsed == HeaderStatus::kNeedMoreBytes) return status;
    frameRect = header.frameRect;
    // From 8.8 to 16.16 fixed point: 0x0C00 becomes 0x0C0000, 12 frames per second.
    frameRate = int32_t{header.frameRate} << 8;
    framePeriod = header.FramePeriod();
    SetTagData(buffer, static_cast<uint32_t>(dataLength), header.frameStart, header.frameCount);
    // The frame count and the debugger scan each keep a position, since the debugger scan may stop
    // much earlier.
    scanPosition = header.frameStart;
    debuggerScanPosition = header.frameStart;
    headerRead = 1;
    int32_t width = 0, height = 0;
    if (IsPlayerRoot() && GetFrameSize(&width, &height)) player->ResizeWindow(width, height);
  }
  ScanForDebugger();
  if (allFramesLoaded) return status;
  // A reader of its own, so that counting frames does not move the movie's playing position.
  StreamReader scan(buffer, static_cast<uint32_t>(dataLength), version);
  scan.SetPosition(scanPosition);
  for (;;) {
    const int32_t code = scan.ReadTagHeader(dataLength);
    // Nothing after the End tag belongs to the movie: the scan stays there.
    if (code < 0 || code == kTagEnd) break;
    // Moved on only after a tag was read. On a negative code it stays put, and the next piece
    // tries that tag again.
    scanPosition = scan.TagEnd();
    scan.SetPosition(scanPosition);
    if (code == kTagShowFrame) {
      // Raised before the event fires, so a handler already sees the new frame counted.
      ++framesLoaded;
      // Once every byte is in, the remaining frames are only counted.
      if (!allBytes) FireDataEvent();
    }
  }
  // Set once all bytes have been scanned, even if the header promised more frames than were found.
  if (allBytes) allFramesLoaded = 1;
  return status;
}

// Looks for the debugger tag ahead of the first frame. debuggerScanPending stays set until the
// tag, a ShowFrame or an End is found or the movie runs out, and StartIfReady holds the movie back
// meanwhile.
void MovieTimeline::ScanForDebugger() {
  if (!debuggerScanPending) return;
  // Data that is not a movie has no tags to scan, so it must not hold up the start.
  if (!buffer || dataLength < 3 || !IsMovieData(buffer, static_cast<size_t>(dataLength))) {
    debuggerScanPending = 0;
    return;
  }
  if (!headerRead) return;
  StreamReader scan(buffer, static_cast<uint32_t>(dataLength), version);
  scan.SetPosition(debuggerScanPosition);
  for (;;) {
    const int32_t code = scan.ReadTagHeader(dataLength);
    if (code < 0) break;
    debuggerScanPosition = scan.TagEnd();
    scan.SetPosition(debuggerScanPosition);
    if (code == kTagEnableDebugger2) {
      // Cleared before the request goes out, so the request is made once.
      debuggerScanPending = 0;
      RequestDebugInfo();
      return;
    }
    if (code == kTagShowFrame || code == kTagEnd) {
      debuggerScanPending = 0;
      return;
    }
  }
  // A movie that ends without a frame has nothing more to scan.
  if (expectedLength >= 0 && dataLength >= expectedLength) debuggerScanPending = 0;
}

// Replaces the extension and drops the query: "game.qvx?a=1" gives "game.qvd", and "game" gives
// "game.qvd" too. The caller frees the result. Null for an empty URL, one naming a built-in
// resource, or lack of memory.
char* MovieTimeline::DebugInfoURLFor(const char* url) {
  if (!url || !*url) return nullptr;
  const size_t full = std::strlen(url);
  if (StartsWithNoCase(reinterpret_cast<const uint8_t*>(url), full, "res://RESOURCE_ID_")) return nullptr;
  size_t n = 0;
  while (n < full && url[n] != '?') ++n;
  const bool qvx = n >= 4 && StartsWithNoCase(reinterpret_cast<const uint8_t*>(url + n - 4), 4, ".qvx");
  const size_t stem = qvx ? n - 4 : n;
  // Room for the four characters of the extension and the terminator, which the second copy brings
  // along.
  char* out = static_cast<char*>(AllocMem(stem + 5));
  if (!out) return nullptr;
  std::memcpy(out, url, stem);
  std::memcpy(out + stem, ".qvd", 5);
  return out;
}

void MovieTimeline::RequestDebugInfo() {
  // The time is noted even when no URL can be formed and nothing is requested.
  debugInfoRequestTime = GetClock().Milliseconds();
  char* url = DebugInfoURLFor(load.url);
  if (!url) return;
  LoadServices().RequestDebugInfoLoad(*this, url);
  FreeMem(url);
}

// ---------------------------------------------------------------------------
// Starting.

int32_t MovieTimeline::StartIfReady() {
  if (!player) return 0;
  if (buffer) {
    // The debugger questions come before anything runs. A nonzero result means the movie is held,
    // and a later call has to try again.
    ScanForDebugger();
    if (debuggerScanPending) return debuggerScanPending;
    if (const int32_t hold = LoadServices().DebuggerCheckMovie(*this)) return hold;
  }
  const bool allBytes =
      expectedLength >= static_cast<int32_t>(kFileHeaderSize) && dataLength >= expectedLength;
  // Anything but a root movie that has yet to start gets just its load event. `started` is set
  // before the event fires, so a nested call can't fire it a second time.
  if (!IsPlayerRoot() || player->movieStarted) {
    if (!loadEventFired && !started && (framesLoaded >= 0 || allBytes)) {
      started = 1;
      if (displayList && displayList->services)
        displayList->services->FireClipEvent(*this, kEventLoad, false);
    }
    return 0;
  }
  const int32_t result = Seek(0, true);
  // The first frame is not in yet and more bytes are coming: show what there is and wait for the
  // next piece. With all bytes in, or while printing, the movie starts regardless.
  if (result == kRunNotReady && !allBytes && !player->printing) {
    player->UpdateView(2);
    return 0;
  }
  // Set before the hook and the actions run, so a call back into StartIfReady takes the branch
  // above and does not start the movie again.
  player->movieStarted = 1;
  started = 1;
  if (frameCount == 1 && player->autoQuality) player->quality = 2;
  LoadServices().HostStartHook(*this);
  player->StartPlaying();
  player->UpdateView(2);
  player->DoActions(0);
  return 0;
}

// ---------------------------------------------------------------------------
// The end of the transfer.

void MovieTimeline::SetDataComplete(bool success, int32_t callerVersion) {
  DebugLog("SetDataComplete()\n");
  if (load.streamingSound) {
    FinishStreamingSound();
    // FinishStreamingSound sets the expected length after its last append, so this further pass is
    // the one that can mark all frames as loaded.
    ParseHeader();
  } else if (load.collectSize || contentKind != kContentMovie) {
    if (contentKind == kContentUndecided) {
      // The wait for more bytes no longer makes sense at the end of the transfer, so the last look
      // is not put off.
      sniffRetrySize = 0;
      SniffCollected();
      // A sound recognised this late goes through all the streaming steps at once.
      if (contentKind == kContentStreamingSound) {
        ConvertCompleted();
        FinishStreamingSound();
        ParseHeader();
      }
    }
    // JPEG files, event sounds and plain data are converted or appended here, now that they are
    // whole.
    if (load.collectSize) ConvertCompleted();
  }
  if (load.inflater) {
    if (!InflateAvailable()) {
      // A broken stream ends here: no completion events fire and `complete` stays unset.
      status = kStatusInflateError;
      return;
    }
    ParseHeader();
  }
  const bool dataLoadTarget = !loadTarget.IsUndefined();
  if (dataLoadTarget && !success) LoadServices().ClearVariablesLoad(*this);

  if (debugInfoLoad) {
    // The handle's movie pointer can be null, and then the debug information is dropped.
    MovieTimeline* requester = load.debugInfoFor ? load.debugInfoFor->movie : nullptr;
    if (requester && requester != this) {
      LoadServices().DebugInfoArrived(*requester, buffer,
                                      static_cast<uint32_t>(dataLength > 0 ? dataLength : 0));
      // A requester still loading is started by its own next piece, so just one that has all its
      // bytes is started from here.
      if (requester->expectedLength >= static_cast<int32_t>(kFileHeaderSize) &&
          requester->dataLength >= requester->expectedLength) {
        requester->StartIfReady();
        if (player) player->StartPlaying();
      }
    }
    // This movie is destroyed, so none of its members may be touched afterwards.
    if (player) player->DestroyMovie(this);
    return;
  }

  if (!dataLoadTarget) {
    if (loader) {
      // A loader is run to its last frame, so that the definitions met on the way exist before
      // others import them.
      if (headerRead) RunToFrame(frameCount);
      // Set before the loops below, because ResolveImportsFromPlayer refuses a source that is not
      // complete.
      complete = 1;
      // Movies that import from this loader can now go on.
      if (player) {
        for (MovieTimeline* m = &player->rootMovie; m; m = m->nextLevel) m->ResolveImportsFromPlayer();
        for (MovieTimeline* m = player->loaders; m; m = m->nextLevel) m->ResolveImportsFromPlayer();
      }
    } else if (success) {
      FireDataEvent();
    }
    LoadServices().ResetStreamUnderrun(*this);
    if (loadSoundObject) LoadServices().CallSoundOnLoad(*loadSoundObject, success);
    if (success) {
      // StartIfReady may already have fired the load event; `started` keeps it from firing twice.
      if (!started && !loadEventFired) {
        started = 1;
        if (displayList && displayList->services)
          displayList->services->FireClipEvent(*this, kEventLoad, false);
      }
      complete = 1;
      LoadServices().MovieLoaded(*this);
    }
    return;
  }
  FinishDataLoad(success, callerVersion);
  // The data has been handed over and the carrier movie is no longer needed. As above, nothing may
  // follow this call.
  if (player) player->DestroyMovie(this);
}

// `textVersion`: the version of the code that asked for the load, which
// decides how onData's text is encoded.
void MovieTimeline::FinishDataLoad(bool success, int32_t textVersion) {
  // The text ends at the data length.
  if (!buffer && !GrowBuffer(0, 0)) return;
  // The terminator is written again because the buffer may have just been created, with no data in
  // it.
  buffer[dataLength > 0 ? dataLength : 0] = 0;
  const char* text = reinterpret_cast<const char*>(buffer);
  if (loadTarget.IsObject()) {
    // A script object is told of failure as well, with null for the text.
    if (loadTarget.object)
      LoadServices().CallOnData(*loadTarget.object, success ? text : nullptr, textVersion);
    return;
  }
  // Clips and levels hear nothing of a failed load.
  if (!success || !player) return;
  int32_t level = -1;
  if (loadTarget.type == kAtomNumber) {
    const double number = loadTarget.number;
    // The range is checked before the cast. NaN fails both comparisons and leaves the level at -1.
    if (number >= 0 && number <= kMaxUserLevel) level = static_cast<int32_t>(number);
  } else if (loadTarget.type == kAtomString) {
    char* path = loadTarget.DupString();
    // A clip found by path wins; otherwise the path is tried as a level name. If the copy of the
    // path failed, LevelNumberOf takes the null and returns -1.
    Timeline* clip = path ? LoadServices().FindTargetClip(*this, path) : nullptr;
    if (!clip) level = LevelNumberOf(path);
    FreeMem(path);
    if (clip) {
      // The domain is shared before the variables are set, and the data event comes last, so its
      // handlers find both in place.
      LoadServices().ShareDomain(*this, *clip);
      LoadServices().SetURLEncodedVariables(*clip, text);
      if (clip->displayList && clip->displayList->services)
        clip->displayList->services->FireClipEvent(*clip, kEventData, false);
      return;
    }
  }
  if (level < 0) return;
  MovieTimeline* target = player->GetLevel(level, true, false);
  if (!target) return;
  if (!target->displayObject) target->PlaceLevelRoot();
  LoadServices().ShareDomain(*this, *target);
  LoadServices().SetURLEncodedVariables(*target, text);
  target->FireDataEvent();
}

// ---------------------------------------------------------------------------
// Imports.

bool MovieTimeline::ResolveImportsFromPlayer() {
  // True means nothing is left to resolve. False means the source is not ready; SetDataComplete
  // asks again whenever a loader completes.
  if (importSource < 0) return true;
  if (!player) return false;
  MovieTimeline* source = player->FindLoader(importSource);
  if (!source || !source->complete) return false;
  ResolveImports(source);
  return true;
}

void MovieTimeline::ResolveImports(MovieTimeline* source) {
  // A null source, or the movie itself, resolves nothing, but the pending import is still cleared
  // at the end.
  if (source && source != this && importTag) {
    StreamReader body(importTag, importTagLength, version);
    body.SkipString();
    const uint16_t count = body.ReadU16();
    const int32_t ownVersion = GetVersion();
    uintptr_t seen = 0;
    // A source recorded by an earlier import must not queue its init actions again.
    bool sourceSeen = importSourceTable.Lookup(reinterpret_cast<uintptr_t>(source), &seen);
    for (uint32_t i = 0; i < count && !body.Overrun(); ++i) {
      const uint16_t id = body.ReadU16();
      const int32_t nameStart = body.Position();
      body.SkipString();
      // A name cut off by the end of the tag is not used. Otherwise `name` points straight into
      // the tag's bytes, with its terminator inside them.
      if (body.Overrun()) break;
      const char* name = reinterpret_cast<const char*>(importTag + nameStart);
      // Only ids this movie has not defined itself.
      bool defined = false;
      // The low seven bits pick the chain, so ids 0x01 and 0x81 share one and the full id has to
      // be compared.
      for (Character* c = dictionary[id & 0x7f]; c; c = c->next) defined = defined || c->id == id;
      if (defined) continue;
      Character* found = source->FindExport(name);
      if (!found) continue;
      // A movie below version 6 does not take characters from one of version 6 or later.
      if (ownVersion < 6 && found->movie && found->movie->GetVersion() >= 6) continue;
      Character* placeholder = NewCharacter(id);
      if (!placeholder) continue;
      placeholder->kind = kCharImportPlaceholder;
      // The placeholder refers to the source's character and does not copy it, so the source has
      // to stay alive while it is in use.
      placeholder->importTarget = found;
      // Below version 6 an import ends here: no init actions, no record of the source and no
      // export of the imported name.
      if (ownVersion < 6) continue;
      if (!sourceSeen) {
        sourceSeen = true;
        // The source's init actions run for the importing movie.
        if (displayList && source->buffer && source->headerRead) {
          StreamReader scan(source->buffer, static_cast<uint32_t>(source->dataLength), source->version);
          scan.SetPosition(source->frameStart);
          for (;;) {
            const int32_t code = scan.ReadTagHeader(source->dataLength);
            if (code < 0 || code == kTagEnd) break;
            // The tag body opens with two bytes that are not actions, so it must hold at least
            // those. The queued range points into the source's buffer, not into a copy.
            if (code == kTagDoInitAction && scan.TagEnd() - scan.Position() >= 2) {
              const uint8_t* start = source->buffer + scan.Position() + 2;
              displayList->initActionQueue.Add(start, source->buffer + scan.TagEnd(), this, -1, nullptr,
                                               source);
            }
            scan.SetPosition(scan.TagEnd());
          }
        }
        // Recorded once per source, after its init actions are queued.
        AddImportSource(source);
      }
      // The name is exported again from here, so another movie can import it through this one.
      AddExport(name, placeholder);
    }
  }
  // Cleared even when some names were not found; those are not tried again.
  importSource = -1;
  importTag = nullptr;
  importTagLength = 0;
}
