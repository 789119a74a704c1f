// Queues of actions waiting to run. Scripts never run while tags are being
// processed: DoAction tags, button actions, clip events and class set-up are
// queued here and taken later by the interpreter. Every entry carries the end
// of its action bytes, so the interpreter never reads past the tag or record
// they came from, and the domain it runs in; an entry that would run in no
// domain is never queued.
#pragma once
#include <cstdint>

class Timeline;
class MovieTimeline;

// The security domain an entry runs under, counted by the entries that hold
// it. The script engine's domain connects here; tests use a trusted stand-in.
class ActionDomain {
 public:
  virtual void Retain() = 0;
  virtual void Release() = 0;

 protected:
  ~ActionDomain() = default;
};

// Where an entry without an explicit domain takes its target's domain from
// (the domain of the target clip's script object).
class ActionDomainSource {
 public:
  virtual ActionDomain* DomainOf(Timeline& target) = 0;

 protected:
  ~ActionDomainSource() = default;
};

struct QueuedAction;

// Tells the load and unload clip events among queued entries (the clip-event
// code connects here).
class LoadActionTest {
 public:
  virtual bool IsLoadAction(const QueuedAction& entry) = 0;

 protected:
  ~LoadActionTest() = default;
};

struct QueuedAction {
  const uint8_t* action = nullptr;     // first action record, or null for a bare event
  const uint8_t* actionEnd = nullptr;  // end of the bytes the actions may occupy
  Timeline* target = nullptr;
  int32_t handlerId = -1;          // -1 for an action list, else the clip event index
  ActionDomain* domain = nullptr;  // retained by the entry
  MovieTimeline* extra = nullptr;  // the movie the entry belongs to, or null
  QueuedAction* next = nullptr;

  // Moves the action pointer forward (an interrupted list resumes after the
  // call); never past the end.
  void Advance(uint32_t offset);
};

class ActionQueue {
 public:
  ActionQueue() = default;
  // With inlineFirst the queue keeps one entry in itself, so the usual
  // one-entry queue of a called context needs no allocation.
  explicit ActionQueue(bool inlineFirst) : inlineFirst_(inlineFirst) {}
  ActionQueue(const ActionQueue&) = delete;
  ActionQueue& operator=(const ActionQueue&) = delete;
  ~ActionQueue() { Clear(); }

  // Frees every entry, releasing its domain.
  void Clear() {
    if (head_ == &first_ && !first_.next) {
      // The usual queue of a called context: its kept entry alone.
      head_ = tail_ = nullptr;
      if (first_.domain) first_.domain->Release();
      firstUsed_ = false;
      first_ = QueuedAction();
    } else if (head_) {
      FreeAll();
    }
  }
  // Appends an entry. Refused (false) when the queue is locked, when a
  // handler id other than -1 is given for a target of a movie below version
  // 6, when there is no target, when neither a domain is given nor the target
  // has one, when the action bytes are inconsistent (an end before the
  // start, or a start without end), or when memory runs out.
  bool Add(const uint8_t* action, const uint8_t* actionEnd, Timeline* target, int32_t handlerId,
           ActionDomain* domain, MovieTimeline* extra);
  // Add of an action list with its domain, as a called context queues its
  // body: the entry kept inside an empty queue is filled in place.
  bool AddList(const uint8_t* action, const uint8_t* actionEnd, Timeline* target, ActionDomain* domain) {
    if (head_ || !inlineFirst_ || locked_ || !target || !domain || !action || actionEnd < action)
      return Add(action, actionEnd, target, -1, domain, nullptr);
    // Unused, first_ holds a blank entry (see FreeEntry).
    firstUsed_ = true;
    first_.action = action;
    first_.actionEnd = actionEnd;
    first_.target = target;
    first_.domain = domain;
    domain->Retain();
    head_ = tail_ = &first_;
    return true;
  }
  // Frees the head entry.
  void PopFront();
  // Moves every entry of `other` in front of this queue's; `other` is empty
  // afterwards. False (nothing moved) only when an entry kept inside `other`
  // cannot be copied out for want of memory.
  bool PrependQueue(ActionQueue& other);
  // Voids in place every entry of the target (no action, no target, handler
  // -1, domain released). With keepLoadEvents, entries that `test` accepts
  // (load and unload clip events) are kept.
  void RemoveTarget(Timeline* target, bool keepLoadEvents, LoadActionTest* test = nullptr);

  QueuedAction* Head() const { return head_; }
  bool Empty() const { return head_ == nullptr; }
  int32_t Count() const;
  bool Locked() const { return locked_; }
  void SetLocked(bool locked) { locked_ = locked; }
  // Null: targets have no domain of their own.
  void SetDomainSource(ActionDomainSource* source) { domainSource_ = source; }

 private:
  QueuedAction* NewEntry();
  void FreeEntry(QueuedAction* entry);
  void FreeAll();

  QueuedAction* head_ = nullptr;
  QueuedAction* tail_ = nullptr;
  bool locked_ = false;
  bool inlineFirst_ = false;  // first_ may hold an entry
  bool firstUsed_ = false;    // first_ holds one (it is in the list)
  QueuedAction first_;        // blank while not in use
  ActionDomainSource* domainSource_ = nullptr;
};
