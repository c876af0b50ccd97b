#pragma once
// The callables of the reflection tables: a plain function pointer and a few bytes of state (the
// member pointer a registration captures), in place of std::function. Each registered field and
// operation then costs one small function, not std::function's invoker, manager and type name
// besides: registrations are much of what the libraries compile.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace vel {

template <class Signature>
class SmallFunction;

template <class R, class... A>
class SmallFunction<R(A...)> {
public:
    SmallFunction() = default;
    SmallFunction(std::nullptr_t) {}
    // Any callable that is trivially copyable and small: a lambda capturing member pointers.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, SmallFunction> &&
                                                !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
    SmallFunction(F f) {
        static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>,
                      "a reflection callable holds only trivially copyable state (member pointers)");
        static_assert(sizeof(F) <= kStorage && alignof(F) <= alignof(std::max_align_t),
                      "a reflection callable holds at most two pointers of state");
        ::new (static_cast<void*>(storage_)) F(f);
        call_ = [](const void* state, A... a) -> R {
            return (*std::launder(static_cast<const F*>(state)))(std::forward<A>(a)...);
        };
    }

    explicit operator bool() const { return call_ != nullptr; }
    R operator()(A... a) const { return call_(storage_, std::forward<A>(a)...); }

private:
    static constexpr std::size_t kStorage = 16;
    alignas(std::max_align_t) unsigned char storage_[kStorage] = {};
    R (*call_)(const void*, A...) = nullptr;
};

} // namespace vel
