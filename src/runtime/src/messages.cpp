// Gives every error class of the message table one home in the library, so its table of
// virtual operations and its type information are emitted here once.
#include "roadnetwork/runtime/messages.hpp"

#define ROADNETWORK_INSTANTIATE_ERROR(ns, tag, component, key, kinds) \
  template class foundation::core::except::Exception<ns::tag, std::exception, void>;

ROADNETWORK_MESSAGE_TABLE(ROADNETWORK_INSTANTIATE_ERROR)
