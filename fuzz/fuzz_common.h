// Shared pieces of the fuzz targets: a scratch raw directory per process, the framing that splits
// one input into the files of a directory, and a driver that runs every public operation.
#ifndef PLRAW_FUZZ_COMMON_H
#define PLRAW_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plraw_fuzz {

// File names a framed input can address, by index (index modulo the table size).
const std::vector<std::string>& frameFileNames();

// A scratch directory for this process (created once, emptied by reset()), on /dev/shm where it
// can be made, else in /tmp.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return m_path; }
    void reset();  // removes every file in the directory
    void write(const std::string& name, const uint8_t* data, size_t size) const;
    void write(const std::string& name, const std::string& bytes) const;

  private:
    std::string m_path;
};

// Framing: repeated records of [u8 file index][u16 LE length][length bytes]; a record cut short
// takes the bytes that remain. Later records for the same file append to it.
void writeFramedDirectory(const ScratchDir& dir, const uint8_t* data, size_t size);

// Watches the heap while one input runs, through the sanitizer's allocation hooks (when the
// runtime has them): the most heap held at once must stay within kHeapBytesPerInputByte times
// the input's bytes plus kHeapFixedBytes, or the input aborts as a finding. Inputs are small
// (-max_len), so a count or offset that makes the library hold far more than the input holds
// shows here long before it would reach -rss_limit_mb.
constexpr long long kHeapBytesPerInputByte = 16;
constexpr long long kHeapFixedBytes = 16ll << 20;
class HeapBudget {
  public:
    explicit HeapBudget(long long inputBytes);
    ~HeapBudget();
    HeapBudget(const HeapBudget&) = delete;
    HeapBudget& operator=(const HeapBudget&) = delete;

  private:
    long long m_inputBytes;
};

// Opens the directory and runs every public operation on every function (a few scans, masses and
// statistics each). Library exceptions are expected and swallowed; anything else escapes.
// Checks properties of successful results and aborts when one fails; the heap is held to a
// budget of the directory's bytes (HeapBudget).
void exerciseDirectory(const std::string& path);
// The peak picker over the input's bytes read as floats (any values: NaN, infinities, masses out
// of order): n = size / 8 masses from the first 4n bytes, n intensities from the next 4n.
void exercisePicker(const uint8_t* data, size_t size);

}  // namespace plraw_fuzz

#endif
