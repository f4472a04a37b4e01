// libsecret behind a time bound: each operation runs libsecret's asynchronous calls on a
// private GLib main context that this thread iterates until the answer comes or the deadline
// passes, and then cancels, so an unreachable or stuck Secret Service never hangs the caller.
#include "platform/keyring.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

#include <fmt/core.h>

namespace vellix_core::platform::keyring {
namespace {

using Clock = std::chrono::steady_clock;

// After cancelling, how long to keep the context turning so the call can wind down cleanly.
constexpr auto kCancelGrace = std::chrono::milliseconds(500);
constexpr const char* kCallsKey = "vellix-bounded-calls";

// Matches items by their `service` and `username` attributes whatever schema wrote them.
const SecretSchema& generic_schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string describe(GError* error) {
  if (error == nullptr) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  return error->message != nullptr ? error->message : "unknown error";
}

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} seconds", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

// What one asynchronous call hands back. Shared with its callback, which may outlive the wait
// when a call is abandoned after its deadline.
struct Answer {
  bool done = false;
  GAsyncResult* result = nullptr;
  ~Answer() {
    if (result != nullptr) g_object_unref(result);
  }
};

void on_answer(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Answer>> holder(static_cast<std::shared_ptr<Answer>*>(data));
  (*holder)->result = G_ASYNC_RESULT(g_object_ref(result));
  (*holder)->done = true;
}

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using AsyncResultPtr = std::unique_ptr<GAsyncResult, ObjectUnref>;

// One keyring operation: a private main context made this thread's default for the
// operation's lifetime, one cancellable, and one deadline shared by all of its steps.
class BoundedCalls {
 public:
  explicit BoundedCalls(const Timeouts& timeouts)
      : timeouts_(timeouts),
        context_(g_main_context_new()),
        cancellable_(g_cancellable_new()),
        deadline_(Clock::now() + timeouts.answer) {
    g_main_context_push_thread_default(context_);
  }
  ~BoundedCalls() {
    if (service_ != nullptr) {
      g_object_set_data(G_OBJECT(service_), kCallsKey, nullptr);
      g_object_unref(service_);
    }
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  BoundedCalls(const BoundedCalls&) = delete;
  BoundedCalls& operator=(const BoundedCalls&) = delete;

  // A person has to answer an unlock prompt: give them the longer bound.
  void note_prompt() {
    prompted_ = true;
    deadline_ = std::max(deadline_, Clock::now() + timeouts_.prompt);
  }

  // Starts a call with start(cancellable, callback, user_data) and waits for its answer; on
  // time-out cancels it and returns the error.
  template <typename Start>
  Result<AsyncResultPtr> wait(Start&& start) {
    auto answer = std::make_shared<Answer>();
    start(cancellable_, &on_answer, new std::shared_ptr<Answer>(answer));
    while (!answer->done && Clock::now() < deadline_) iterate_until(deadline_);
    if (!answer->done) {
      g_cancellable_cancel(cancellable_);
      const auto grace_end = Clock::now() + kCancelGrace;
      while (!answer->done && Clock::now() < grace_end) iterate_until(grace_end);
      // An unfinished call keeps its own reference to the answer; it is dropped unread.
      if (prompted_) {
        return Error::config(
            fmt::format("the credential store's unlock prompt was not answered within {}",
                        duration_text(timeouts_.prompt)),
            Error::Cause::timed_out);
      }
      return Error::config(fmt::format("the credential store did not answer within {}",
                                       duration_text(timeouts_.answer)),
                           Error::Cause::timed_out);
    }
    AsyncResultPtr result(answer->result);
    answer->result = nullptr;
    return result;
  }

  // Connects to the Secret Service and opens a session for moving secrets.
  Result<SecretService*> open_service();

 private:
  void iterate_until(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    GSource* wake = g_timeout_source_new(static_cast<guint>(std::max<long long>(left.count(), 1)));
    g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr,
                          nullptr);
    g_source_attach(wake, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
  }

  Timeouts timeouts_;
  GMainContext* context_;
  GCancellable* cancellable_;
  Clock::time_point deadline_;
  bool prompted_ = false;
  SecretService* service_ = nullptr;
};

// A SecretService whose prompts tell the waiting operation that a person is now involved.
void prompt_async_noting(SecretService* self, SecretPrompt* prompt, const GVariantType* type,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  if (auto* calls = static_cast<BoundedCalls*>(g_object_get_data(G_OBJECT(self), kCallsKey))) {
    calls->note_prompt();
  }
  auto* parent = static_cast<SecretServiceClass*>(
      g_type_class_peek_parent(SECRET_SERVICE_GET_CLASS(self)));
  parent->prompt_async(self, prompt, type, cancellable, callback, data);
}

GType noting_service_type() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "VellixSecretService", sizeof(SecretServiceClass),
      [](gpointer klass, gpointer) {
        static_cast<SecretServiceClass*>(klass)->prompt_async = &prompt_async_noting;
      },
      sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

Result<SecretService*> BoundedCalls::open_service() {
  const GType type = noting_service_type();
  for (;;) {
    auto answer = wait([type](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      // A private service object, not libsecret's process-wide one, so nothing of it is tied
      // to a main context that is gone once this operation ends.
      secret_service_open(type, nullptr, SECRET_SERVICE_OPEN_SESSION, c, cb, data);
    });
    if (!answer) return std::move(answer).error();
    GError* raw = nullptr;
    SecretService* service = secret_service_open_finish(answer->get(), &raw);
    ErrorPtr error(raw);
    if (service != nullptr) {
      service_ = service;
      break;
    }
    // GLib shares one session bus connection per process. When an earlier operation gave up
    // while that connection was still being set up, the connection keeps the "cancelled"
    // outcome until it is dropped; a new attempt then starts afresh.
    const bool stale_cancel = g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
                              !g_cancellable_is_cancelled(cancellable_);
    if (!stale_cancel || Clock::now() >= deadline_) {
      return Error::config(fmt::format("cannot reach the credential store: {}", describe(raw)),
                           Error::Cause::io);
    }
    iterate_until(Clock::now() + std::chrono::milliseconds(20));
  }
  // GLib ends the whole process when the shared session bus closes, unless told otherwise; a
  // keyring lookup must never be able to take a running trading session down with it.
  g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service_)), FALSE);
  g_object_set_data(G_OBJECT(service_), kCallsKey, this);
  return service_;
}

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

AttributesPtr attributes_for(std::string_view service, std::string_view user) {
  AttributesPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(attributes.get(), g_strdup("service"),
                      g_strndup(service.data(), service.size()));
  g_hash_table_insert(attributes.get(), g_strdup("username"), g_strndup(user.data(), user.size()));
  return attributes;
}

}  // namespace

Result<void> store_secret(std::string_view service, std::string_view user, std::string_view label,
                          std::string_view secret, const Timeouts& timeouts) {
  BoundedCalls calls(timeouts);
  auto opened = calls.open_service();
  if (!opened) return std::move(opened).error();
  SecretService* secret_service = *opened;

  AttributesPtr attributes = attributes_for(service, user);
  const std::string label_text(label);
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  auto answer = calls.wait([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_service_store(secret_service, &generic_schema(), attributes.get(),
                         SECRET_COLLECTION_DEFAULT, label_text.c_str(), value, c, cb, data);
  });
  secret_value_unref(value);
  if (!answer) return std::move(answer).error();

  GError* raw = nullptr;
  const gboolean stored = secret_service_store_finish(secret_service, answer->get(), &raw);
  ErrorPtr error(raw);
  if (!stored) return Error::config(describe(raw), Error::Cause::io);
  return ok();
}

Result<std::string> lookup_secret(std::string_view service, std::string_view user,
                                  const Timeouts& timeouts) {
  BoundedCalls calls(timeouts);
  auto opened = calls.open_service();
  if (!opened) return std::move(opened).error();
  SecretService* secret_service = *opened;

  AttributesPtr attributes = attributes_for(service, user);
  auto answer = calls.wait([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_service_lookup(secret_service, &generic_schema(), attributes.get(), c, cb, data);
  });
  if (!answer) return std::move(answer).error();

  GError* raw = nullptr;
  SecretValue* value = secret_service_lookup_finish(secret_service, answer->get(), &raw);
  ErrorPtr error(raw);
  if (raw != nullptr) return Error::config(describe(raw), Error::Cause::io);
  if (value == nullptr) {
    // The lookup also comes back empty when the item exists but its keyring stayed locked
    // (the unlock prompt was dismissed or could not be shown); say which it was.
    auto found = calls.wait([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_search(secret_service, &generic_schema(), attributes.get(),
                            SECRET_SEARCH_ALL, c, cb, data);
    });
    bool locked = false;
    if (found) {
      GError* search_error = nullptr;
      GList* items = secret_service_search_finish(secret_service, found->get(), &search_error);
      ErrorPtr search_failure(search_error);
      for (GList* i = items; i != nullptr; i = i->next) {
        locked = locked || secret_item_get_locked(static_cast<SecretItem*>(i->data));
      }
      g_list_free_full(items, g_object_unref);
    }
    if (locked) {
      return Error::config(fmt::format(
          "the secret for service \"{}\" and user name \"{}\" is in a locked keyring that was "
          "not unlocked",
          service, user));
    }
    return Error::config(fmt::format(
        "no secret is stored in the credential store for service \"{}\" and user name \"{}\"",
        service, user));
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  secret_value_unref(value);
  return secret;
}

Result<void> clear_secret(std::string_view service, std::string_view user,
                          const Timeouts& timeouts) {
  BoundedCalls calls(timeouts);
  auto opened = calls.open_service();
  if (!opened) return std::move(opened).error();
  SecretService* secret_service = *opened;

  AttributesPtr attributes = attributes_for(service, user);
  auto answer = calls.wait([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_service_clear(secret_service, &generic_schema(), attributes.get(), c, cb, data);
  });
  if (!answer) return std::move(answer).error();

  GError* raw = nullptr;
  secret_service_clear_finish(secret_service, answer->get(), &raw);
  ErrorPtr error(raw);
  if (raw != nullptr) return Error::config(describe(raw), Error::Cause::io);
  return ok();
}

}  // namespace vellix_core::platform::keyring
