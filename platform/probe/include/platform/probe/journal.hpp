// Test probe: a process-wide journal of what the stand-in platform was asked to do.
// Components record into it; tests read it to see call counts and orders that leave no
// other trace (for instance how often an error identifier was computed). It records nothing
// until switched on, so a program that never asks for it neither grows it nor pays its lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace platform::probe {

enum class Ev {
  ErrorId,         // foundation: an error identifier was computed from a message record
  ReporterCalled,  // host: the error reporter received an error
  TxBegin,         // a transaction began (number: depth after it)
  TxCommit,        // the outermost transaction committed
  TxAbort,         // the outermost transaction ended without commit and rolled back
  TxInnerAbort,    // an inner transaction ended without commit (the outermost decides)
  Born,            // an element was created inside a transaction
  Created,         // an element announced its creation
  Invalidated,     // an element lost its valid flag
  Destroyed,       // an element was destroyed and left its model
  Modifying,       // an element announced the change of a property (number: its index)
  CopyValue,       // the undo capture copied a property's old value (number: its index)
  Restore,         // a rollback restored an element from its snapshot
  Revived,         // a rollback gave an element it had destroyed its valid flag and place back
  BitOutOfRange,   // a change was announced for a property index the snapshot lacks
  RollbackFailed,  // a rollback step raised; the rest of the rollback still ran
  BracketOpen,     // a collection operation bracket opened (number: nesting depth)
  BracketCommit,
  BracketAbort,
  CollectionModifying,
  RegistryLock,          // the metamodel registry's lock was taken
  RegistryGetType,       // a type was looked up by name (text: the name)
  RegistryGetPrimitive,  // a primitive type was looked up by name (text: the name)
  RegistryTypeNames,     // a type's names were registered (text: its qualified name)
  InverseAddThis,        // an owner asked an element to name it (subject: the element)
  InverseRemoveThis,     // an element was asked to stop naming an owner (subject: the element)
  SetContainedByThis,    // an owner became an element's container (subject: the element)
  ContainerSet,          // an element without container got one
  ContainerReplaced,     // an element's container changed from one element to another
  Uncontained,           // an element lost its container
  UnhandledBaseHook,     // an element's base hook received a property no class handled
  ConvertToProxy,        // an element became a proxy
  Resolve,               // a proxy was resolved, as a load (subject: the proxy)
  Peek,                  // a proxy's answer was looked at without loading (subject: the proxy)
  DataSourceCreate,      // a store was attached to a model (subject: the model; text: the store
                         // name as UTF-8, '|', the three options)
  DataSourceConstraint,  // a store's query got a constraint (subject: the data source; text:
                         // the property's name; number: the operator)
  RegistryType,          // a type's factories were registered (text: the type's name; number:
                         // 1 with a builder factory, else 0)
  SetInvoker,            // an operation got an invoker (text: the operation's name)
  RegistrySerializer,    // a property serializer was registered (text: the key)
  HostCall,        // the host called into a class description (text: the class and the member)
  Announce,        // the host answered a native object with its host object (number: 1 when
                   // the binding is new)
  BindingRemoved,  // a binding between a host object and a native object ended
  KeptChanges,     // at commit, what stays changed in an element's snapshot after revertUnchanged
                   // (text: the property numbers, ascending, space-separated; number: how many)
};

struct Event {
  Ev kind;
  void const* subject = nullptr;
  std::string text;
  long number = 0;
};

class Journal {
 public:
  void record(Ev kind, void const* subject = nullptr, std::string text = {}, long number = 0) {
    if (enabled_.load(std::memory_order_relaxed)) {
      append(Event{kind, subject, std::move(text), number});
    }
  }
  std::vector<Event> events() const;
  // Events of one kind; with a subject, only those about it.
  std::size_t count(Ev kind, void const* subject = nullptr) const;
  void clear();
  // A disabled journal records nothing and takes no lock. The test programs switch it on.
  void setEnabled(bool enabled) noexcept { enabled_.store(enabled); }
  bool enabled() const noexcept { return enabled_.load(); }
  // Whether an event was dropped for want of memory since the last clear().
  bool overflowed() const noexcept { return overflowed_.load(); }

 private:
  // A journal that cannot grow drops the event and says so, rather than failing the
  // operation that recorded it.
  void append(Event event) noexcept;

  std::atomic<bool> enabled_{false};
  std::atomic<bool> overflowed_{false};
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

Journal& journal();

// Clears the journal on entry and on exit, so a test sees only its own events, and keeps it
// recording in between.
class JournalScope {
 public:
  JournalScope() : wasEnabled_(journal().enabled()) {
    journal().clear();
    journal().setEnabled(true);
  }
  ~JournalScope() {
    journal().clear();
    journal().setEnabled(wasEnabled_);
  }
  JournalScope(JournalScope const&) = delete;
  JournalScope& operator=(JournalScope const&) = delete;

 private:
  bool wasEnabled_;
};

}  // namespace platform::probe
