// Operation invokers: a reflective call with framework values reaches the virtual operation of
// an element's implementation. The metamodel build makes one for each reflectively callable
// operation and hands it to the operation; the framework's ModelElement::Impl::invoke calls it.
#pragma once

#include <atomic>
#include <cstddef>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/meta/package.hpp>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tq::kelv::meta {

namespace invokers {

namespace rt = roadnetwork::runtime;

// The value a parameter receives: its type without reference and const.
template <class A>
using Unboxed = std::remove_cvref_t<A>;

// Unboxes the arguments from the last to the first, so that with several wrong values the
// error names the rightmost; a conversion that fails leaves those before it unconverted.
template <std::size_t I, class Tuple>
void unboxFrom(Tuple& unboxed, std::vector<Value> const& arguments) {
  if constexpr (I > 0) {
    std::get<I - 1>(unboxed) =
        arguments[I - 1].template getValue<std::tuple_element_t<I - 1, Tuple>>();
    unboxFrom<I - 1>(unboxed, arguments);
  }
}

// The target's implementation as a T, or null when it is none: a dynamic cast, which accepts
// subclasses. The dynamic type of the last target found to be a T is remembered per T, so that
// the next target of that type is cast statically without the cast's walk over type names;
// any other type takes the dynamic cast.
template <class T>
T* implementationOf(ModelElement const& target) {
  static std::atomic<std::type_info const*> accepted{nullptr};
  ModelElement::Impl* const impl = target.impl();
  if (impl == nullptr) {
    return nullptr;
  }
  std::type_info const* const type = &typeid(*impl);
  if (type == accepted.load(std::memory_order_relaxed)) {
    return static_cast<T*>(impl);
  }
  T* const cast = dynamic_cast<T*>(impl);
  if (cast != nullptr) {
    accepted.store(type, std::memory_order_relaxed);
  }
  return cast;
}

// One reference to an element for the length of a call, taken and released as a handle of the
// element's class would, without the handle's calls into the framework library.
class Held {
 public:
  explicit Held(ElementImpl* element) noexcept : element_(element) { element_->addRef(); }
  Held(Held const&) = delete;
  Held& operator=(Held const&) = delete;
  ~Held() { element_->removeRef(); }

 private:
  ElementImpl* element_;
};

template <class R>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Makes the empty `value` the result of `operation` as a framework value: a number or truth
// value of the operation's declared type; an element typed with its own class (the declared
// class when there is none); a vector as an unmanaged sequence value of the declared type that
// splits into single values.
template <class R>
void boxInto(Value& value, Operation const& operation, R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (rt::ElementHandle<T>) {
    rt::detail::fillSingle<T>(value, rt::detail::ownClassOr(result, T::metaClass()), result);
  } else if constexpr (IsVector<T>::value) {
    value.meta.type = operation->getType();
    value.meta.flags = VALUE_SEQUENCE;
    value.data = new T(std::forward<R>(result));
    value.deleter = &Value::genericDeleter<T>;
    value.cloner = &Value::genericCloner<T>;
    value.comparator = &Value::genericComparator<T>;
    value.hasher = &Value::genericHasher<T>;
    value.meta.setUnmanaged();
    value.extractor = &Value::typeMapperBasedExtractor<T>;
  } else {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, bool>, "no boxing of this result");
    rt::detail::fillSingle<T>(value, operation->getType(), result);
  }
  value.checkCompatible<T>();
}

// Puts the boxed result into `result`. An empty `result` gets it built in place, without the
// moves of a value returned, and is empty again when boxing fails; an engaged one keeps its
// value until the new one is complete.
template <class R>
void boxResult(optional<Value>& result, Operation const& operation, R&& value) {
  if (result) {
    Value boxed;
    boxInto(boxed, operation, std::forward<R>(value));
    *result = std::move(boxed);
    return;
  }
  result.emplace();
  try {
    boxInto(*result, operation, std::forward<R>(value));
  } catch (...) {
    result = boost::none;
    throw;
  }
}

}  // namespace invokers

// Calls `method` of T, the implementation class of a model class, on the target element. It
// holds its operation (counted) for its whole life, and the target for the call only.
template <class R, class T, bool isConst, class... Args>
class InvokerImpl : public AbstractMethodInvoker {
 public:
  using Method = std::conditional_t<isConst, R (T::*)(Args...) const, R (T::*)(Args...)>;

  InvokerImpl(Operation const& operation, Method method) : operation_(operation), method_(method) {}
  ~InvokerImpl() override = default;

  // Refuses with "tqk:messages"/InvalidValue a count of values other than the operation's
  // parameters, and a target that is null, of another class or no longer valid; an argument
  // of the wrong type raises its check's CannotCastIncompatibleTypes. The operation is called
  // only when every check passed; whatever it raises passes through.
  void invoke(optional<Value>& result, ModelElement const& target,
              std::vector<Value> const& arguments) override {
    if (arguments.size() != sizeof...(Args)) {
      tq::kelv::reportException(tqk::messages::InvalidValue());
    }
    T* const impl = invokers::implementationOf<T>(target);
    // The test of a handle of T's class: present and valid.
    if (impl == nullptr || !impl->isValid()) {
      tq::kelv::reportException(tqk::messages::InvalidValue());
    }
    invokers::Held const held(impl);
    std::tuple<invokers::Unboxed<Args>...> unboxed;
    invokers::unboxFrom<sizeof...(Args)>(unboxed, arguments);
    auto const call = [&](auto const&... values) -> R { return (impl->*method_)(values...); };
    if constexpr (std::is_void_v<R>) {
      std::apply(call, unboxed);
      result = boost::none;
    } else {
      invokers::boxResult(result, operation_, std::apply(call, unboxed));
    }
  }

  Operation const& getOperation() const noexcept { return operation_; }
  Method getMethod() const noexcept { return method_; }

 private:
  Operation operation_;
  Method method_;
};

// The invoker of an operation that the implementation of X does not declare const.
template <class R, class X, class... Args>
class Invoker : public InvokerImpl<R, typename X::Impl, false, Args...> {
 public:
  using InvokerImpl<R, typename X::Impl, false, Args...>::InvokerImpl;
};

// The invoker of an operation that the implementation of X declares const.
template <class R, class X, class... Args>
class ConstInvoker : public InvokerImpl<R, typename X::Impl, true, Args...> {
 public:
  using InvokerImpl<R, typename X::Impl, true, Args...>::InvokerImpl;
};

}  // namespace tq::kelv::meta
