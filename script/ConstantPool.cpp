/*
 * Turns the raw bytes of a constant pool into a private copy of the text, a pointer table into it
 * and lazily made script atoms. The four arrays live exactly as long as the pool, and the last
 * Release destroys the atoms and frees everything, the pool itself included.
 */
#include "script/ConstantPool.h"

#include <cstring>
#include <new>

#include "foundation/ChunkAllocator.h"

ConstantPool* ConstantPool::Create(const uint8_t* data, uint32_t size) {
  void* block = AllocMem(sizeof(ConstantPool));
  if (!block) return nullptr;
  ConstantPool* pool = new (block) ConstantPool();
  // The count is little-endian. For the bytes 02 00 61 00 62, declared is 2 but one NUL is found,
  // so present becomes 1 and the unfinished "b" is dropped. Under two bytes give an empty pool.
  int32_t declared = size >= 2 ? data[0] | (data[1] << 8) : 0;
  const uint32_t textSize = size >= 2 ? size - 2 : 0;
  // Count the strings actually present: a declared count beyond the data
  // would index past it.
  int32_t present = 0;
  for (uint32_t i = 0; i < textSize && present < declared; ++i) {
    if (data[2 + i] == 0) ++present;
  }
  pool->count_ = present;
  if (present > 0) {
    pool->data_ = static_cast<char*>(AllocMem(textSize));
    pool->strings_ = static_cast<const char**>(AllocMem(sizeof(char*) * static_cast<size_t>(present)));
    pool->atoms_ = static_cast<ScriptAtom*>(AllocMem(sizeof(ScriptAtom) * static_cast<size_t>(present)));
    pool->atomVersions_ = static_cast<int32_t*>(AllocMem(sizeof(int32_t) * static_cast<size_t>(present)));
    if (!pool->data_ || !pool->strings_ || !pool->atoms_ || !pool->atomVersions_) {
      FreeMem(pool->data_);
      FreeMem(pool->strings_);
      FreeMem(pool->atoms_);
      FreeMem(pool->atomVersions_);
      pool->~ConstantPool();
      FreeMem(block);
      return nullptr;
    }
    std::memcpy(pool->data_, data + 2, textSize);
    const char* p = pool->data_;
    // Each counted string has its NUL inside the copy, so strlen stays within it.
    for (int32_t i = 0; i < present; ++i) {
      pool->strings_[i] = p;
      p += std::strlen(p) + 1;
      // The storage is raw, so each atom is constructed in place; Release runs the matching
      // destructors before freeing the array.
      new (&pool->atoms_[i]) ScriptAtom();
      pool->atomVersions_[i] = -1;
    }
  }
  return pool;
}

void ConstantPool::Release() {
  if (--refCount_ > 0) return;
  for (int32_t i = 0; i < count_; ++i) atoms_[i].~ScriptAtom();
  FreeMem(atoms_);
  FreeMem(atomVersions_);
  FreeMem(strings_);
  FreeMem(data_);
  this->~ConstantPool();
  FreeMem(this);
}

const char* ConstantPool::GetString(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  return strings_[index];
}

bool ConstantPool::GetAtom(int32_t index, ScriptAtom* out, int32_t version) {
  if (index < 0 || index >= count_) return false;
  // Strings differ by version (byte or UTF-8 texts), so a pool shared by
  // code of two versions remakes the atom when the version changes.
  if (atomVersions_[index] != version || atoms_[index].type != kAtomString) {
    atoms_[index].SetString(strings_[index], version);
    atomVersions_[index] = version;
  }
  out->Copy(atoms_[index], false);
  return true;
}
