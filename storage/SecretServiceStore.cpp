#include "storage/KeyStores.h"
#include "storage/QuietSecretService.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The key store over the desktop's keyring: the key's lookup and its making; the keyring itself is
// reached through QuietSecretService. The keyring is asked once, on a thread of its own, when the
// store is made; its answer counts if it comes within AnswerWithin of the ask. Nothing asks it
// anything later, and nothing it does raises a prompt. Its key is used when the keyring holds it
// unlocked, or made when the default collection exists and is unlocked; otherwise (locked, no
// default collection, not answering) the next store is used.
namespace storage::detail {

namespace {

const SecretSchema *keySchema()
{
    static const SecretSchema schema = {
        .name = "org.quillmere.Key",
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &schema;
}

constexpr const char *KeyPurpose = "password-key";
constexpr const char *KeyLabel = "Quillmere password key";

// A keyring that answers at all does so in milliseconds; one that has not within this time
// counts as absent for this run, and a late answer changes nothing.
constexpr auto AnswerWithin = std::chrono::seconds(3);

// The key held in an unlocked item (the same one for every instance when several were made),
// or none. createAllowed: the keyring holds no item for the key at all, locked or not.
QByteArray searchKey(SecretService *service, GCancellable *cancel, bool &createAllowed)
{
    GHashTable *attributes = secret_attributes_build(keySchema(), "purpose", KeyPurpose, nullptr);
    GError *error = nullptr;
    // Without SECRET_SEARCH_UNLOCK: a locked item stays locked and nothing asks the user.
    GList *items = secret_service_search_sync(
        service, keySchema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancel, &error);
    g_hash_table_unref(attributes);
    createAllowed = !error && !items;
    g_clear_error(&error);

    QByteArray key;
    QByteArray keyPath;
    for (GList *it = items; it; it = it->next) {
        SecretItem *item = SECRET_ITEM(it->data);
        SecretValue *value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize size = 0;
        const gchar *text = secret_value_get(value, &size);
        QByteArray encoded(text, qsizetype(size));
        secret_value_unref(value);
        auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        wipe(encoded);
        const QByteArray path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        if (decoded && decoded.decoded.size() == KeySize && (key.isEmpty() || path < keyPath)) {
            wipe(key);
            key = std::move(decoded.decoded);
            keyPath = path;
        } else {
            wipe(decoded.decoded);
        }
    }
    g_list_free_full(items, g_object_unref);
    return key;
}

// secret_item_create_sync() on a main context of our own that outlives the call: the proxies
// made within it (the item's, a prompt's) let go of their signals in an idle of that context
// when dropped, which the sync call's own context, destroyed at once, would never run.
bool createItem(SecretCollection *collection, GHashTable *attributes, SecretValue *value,
                GCancellable *cancel)
{
    struct Creation
    {
        bool done = false;
        SecretItem *item = nullptr;
    } creation;
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    secret_item_create(
        collection, keySchema(), attributes, KeyLabel, value, SECRET_ITEM_CREATE_NONE, cancel,
        [](GObject *, GAsyncResult *result, gpointer data) {
            auto *creation = static_cast<Creation *>(data);
            creation->item = secret_item_create_finish(result, nullptr);
            creation->done = true;
        },
        &creation);
    while (!creation.done)
        g_main_context_iteration(context, TRUE);
    const bool created = creation.item != nullptr;
    if (creation.item)
        g_object_unref(creation.item);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return created;
}

// Makes the key in the default collection, only if that exists and is open.
bool createKey(SecretService *service, GCancellable *cancel)
{
    GError *error = nullptr;
    SecretCollection *collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel, &error);
    g_clear_error(&error);
    if (!collection)
        return false;
    bool created = false;
    if (!secret_collection_get_locked(collection) && sodium_init() >= 0) {
        QByteArray key(KeySize, Qt::Uninitialized);
        randombytes_buf(key.data(), size_t(key.size()));
        QByteArray text = key.toBase64();
        wipe(key);
        SecretValue *value = secret_value_new(text.constData(), text.size(), "text/plain");
        wipe(text);
        GHashTable *attributes = secret_attributes_build(keySchema(), "purpose", KeyPurpose, nullptr);
        created = createItem(collection, attributes, value, cancel);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
    }
    g_object_unref(collection);
    return created;
}

QByteArray findOrMakeKey(const QByteArray &address, GCancellable *cancel)
{
    SecretService *service = openQuietService(address, cancel);
    if (!service)
        return {};
    bool createAllowed = false;
    QByteArray key = searchKey(service, cancel, createAllowed);
    // Read back after making it: when two instances raced, both go on with the same key.
    if (key.isEmpty() && createAllowed && createKey(service, cancel))
        key = searchKey(service, cancel, createAllowed);
    g_object_unref(service);
    return key;
}

// What the keyring's thread found; shared, as that thread may outlive the store.
struct Answer
{
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    QByteArray key;
    GCancellable *cancel = g_cancellable_new();

    ~Answer()
    {
        wipe(key);
        g_object_unref(cancel);
    }
};

class SecretServiceStore final : public KeyStore
{
public:
    // Asks at once, so that the answer overlaps the rest of start-up; awaitAnswer() takes it.
    SecretServiceStore()
        : m_answer(std::make_shared<Answer>()),
          m_deadline(std::chrono::steady_clock::now() + AnswerWithin)
    {
        const QByteArray address = sessionBusAddress();
        if (address.isEmpty()) {
            m_awaited = true;
            return;
        }
        std::thread([answer = m_answer, address] {
            QByteArray key = findOrMakeKey(address, answer->cancel);
            std::lock_guard lock(answer->mutex);
            answer->key = std::move(key);
            answer->done = true;
            answer->arrived.notify_all();
        }).detach();
    }

    ~SecretServiceStore() override
    {
        g_cancellable_cancel(m_answer->cancel);
        wipe(m_key);
    }

    // The bound runs from the ask, not from here: time spent before this call counts towards it.
    void awaitAnswer() override
    {
        if (m_awaited)
            return;
        m_awaited = true;
        std::unique_lock lock(m_answer->mutex);
        if (m_answer->arrived.wait_until(lock, m_deadline, [this] { return m_answer->done; }))
            m_key = std::move(m_answer->key);
    }

    char tag() const override { return 's'; }
    bool available() override { return !m_key.isEmpty(); }
    std::optional<QByteArray> existingKey() override { return key(); }
    std::optional<QByteArray> obtainKey() override { return key(); }

private:
    std::optional<QByteArray> key() const { return m_key.isEmpty() ? std::nullopt : std::optional(m_key); }

    std::shared_ptr<Answer> m_answer;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_awaited = false;
    QByteArray m_key;
};

} // namespace

std::unique_ptr<KeyStore> makeSecretServiceStore() { return std::make_unique<SecretServiceStore>(); }

} // namespace storage::detail
