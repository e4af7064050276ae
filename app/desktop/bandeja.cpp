// The tray item over D-Bus: the StatusNotifierItem object with its icon pixmaps, the dbusmenu
// menu and its four actions, registration with the watcher, and the check for a tray host.
#include "bandeja.hpp"

#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-glib/menuitem.h>

#include <array>

namespace korvane::desktop {
namespace {

// CAMINHO_MENU is used twice: as the path of the dbusmenu server built in criar and as the value
// of the Menu property, so both uses must name the same object.
constexpr const char* CAMINHO_ITEM = "/StatusNotifierItem";
constexpr const char* CAMINHO_MENU = "/MenuBar";
// The watcher's well-known name also serves as its interface name, both when registering the item
// and when hospedeiro_presente asks whether a host is registered.
constexpr const char* NOME_VIGIA = "org.kde.StatusNotifierWatcher";

// criar parses this introspection data and registers its single interface. Method calls go to
// Interno::metodo and property reads go to Interno::propriedade. Of the signals it declares, only
// NewStatus is emitted, and only from retirar.
constexpr const char* INTERFACE_ITEM = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// id becomes the dbusmenu item id, nome is the string passed to Acoes::menu when the item is
// clicked, and rotulo is the label the tray shows.
struct ItemMenu {
    int id;
    const char* nome;
    const char* rotulo;
};
constexpr std::array<ItemMenu, 4> ITENS{{
    {1, "abrir", "Abrir"},
    {2, "chave", "Trocar chave"},
    {3, "atualizar", "Procurar atualização"},
    {4, "sair", "Sair"},
}};

// The icon as StatusNotifierItem pixmaps: ARGB32 in network byte order, at 32 and 64 pixels.
GVariant* criar_pixmaps(GdkPixbuf* icone) {
    // When icone is null the loop breaks on its first pass and the property is an empty array.
    GVariantBuilder lista;
    g_variant_builder_init(&lista, G_VARIANT_TYPE("a(iiay)"));
    for (int lado : {32, 64}) {
        if (!icone) break;
        // Adding alpha guarantees four bytes per pixel, which the x * 4 offset below relies on.
        GdkPixbuf* base = gdk_pixbuf_add_alpha(icone, FALSE, 0, 0, 0);
        GdkPixbuf* px = gdk_pixbuf_scale_simple(base, lado, lado, GDK_INTERP_BILINEAR);
        g_object_unref(base);
        // Rows can be padded past lado * 4 bytes, so each row starts at y * passo rather than at
        // the packed width.
        const int passo = gdk_pixbuf_get_rowstride(px);
        const guchar* origem = gdk_pixbuf_read_pixels(px);
        GByteArray* argb = g_byte_array_sized_new(guint(lado * lado * 4));
        for (int y = 0; y < lado; ++y) {
            for (int x = 0; x < lado; ++x) {
                const guchar* p = origem + y * passo + x * 4;
                // Each RGBA pixel is reordered to A, R, G, B. For example, the bytes 10, 20, 30,
                // 255 become 255, 10, 20, 30.
                const guchar quatro[4] = {p[3], p[0], p[1], p[2]};
                g_byte_array_append(argb, quatro, 4);
            }
        }
        // The byte array is handed over to the GBytes. The new variant takes its own reference to
        // it, which is why the local reference is dropped right after.
        GBytes* bytes = g_byte_array_free_to_bytes(argb);
        g_variant_builder_add(&lista, "(ii@ay)", lado, lado,
                              g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
        g_bytes_unref(bytes);
        g_object_unref(px);
    }
    // Sinking the floating result makes pixmaps_ a full reference, which the destructor releases.
    return g_variant_ref_sink(g_variant_builder_end(&lista));
}

}  // namespace

// These are static GLib callbacks. Each receives the Bandeja as its user data and reaches its
// private members through this nested struct.
struct Bandeja::Interno {
    static void metodo(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nome, GVariant*,
                       GDBusMethodInvocation* chamada, gpointer dados) {
        auto* self = static_cast<Bandeja*>(dados);
        // Every call is answered at once, even after retirar, so no caller is left waiting. Of the
        // methods, only Activate then triggers an action.
        g_dbus_method_invocation_return_value(chamada, nullptr);
        // The left click; the menu opens from the Menu property, so ContextMenu has nothing to do.
        if (self->retirada_) return;
        if (g_strcmp0(nome, "Activate") == 0 && self->acoes_.alternar) self->acoes_.alternar();
    }

    static GVariant* propriedade(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nome,
                                 GError**, gpointer dados) {
        auto* self = static_cast<Bandeja*>(dados);
        const std::string_view p = nome;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string("korvane");
        if (p == "Title") return g_variant_new_string("Korvane");
        // After retirar, a host that reads this property sees Passive, which matches the NewStatus
        // signal.
        if (p == "Status") return g_variant_new_string(self->retirada_ ? "Passive" : "Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconName") return g_variant_new_string("");
        // Each read returns its own reference, so the one held in pixmaps_ survives GDBus
        // releasing the returned value.
        if (p == "IconPixmap") return g_variant_ref(self->pixmaps_);
        if (p == "ToolTip") {
            // The tooltip has an empty icon name, no pixmaps, the title and an empty description.
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 "Korvane", "");
        }
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (p == "Menu") return g_variant_new_object_path(CAMINHO_MENU);
        return nullptr;
    }

    // This is called each time the watcher's name gains an owner. It registers this connection's
    // unique name, giving up after 5000 ms, and because no reply callback is set a refusal goes
    // unnoticed.
    static void registrar(GDBusConnection* conexao, const gchar*, const gchar*, gpointer) {
        const char* nome = g_dbus_connection_get_unique_name(conexao);
        if (!nome) return;
        g_dbus_connection_call(conexao, NOME_VIGIA, "/StatusNotifierWatcher", NOME_VIGIA,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", nome), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    }

    static void item_ativado(DbusmenuMenuitem* item, guint, gpointer dados) {
        auto* self = static_cast<Bandeja*>(dados);
        // This is the pointer attached in criar, which points into the static ITENS strings.
        const char* nome = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "korvane-item"));
        if (nome && !self->retirada_ && self->acoes_.menu) self->acoes_.menu(nome);
    }
};

std::expected<void, std::string> Bandeja::criar(GDBusConnection* conexao, GdkPixbuf* icone, Acoes acoes) {
    // Both checks fail before any member changes. A failure further down leaves conexao_ and
    // pixmaps_ set, and the destructor releases them.
    if (!conexao) return std::unexpected("sem conexão com o barramento de sessão");
    if (!icone) return std::unexpected("ícone");
    acoes_ = std::move(acoes);
    conexao_ = G_DBUS_CONNECTION(g_object_ref(conexao));
    pixmaps_ = criar_pixmaps(icone);

    GError* erro = nullptr;
    GDBusNodeInfo* no = g_dbus_node_info_new_for_xml(INTERFACE_ITEM, &erro);
    if (!no) {
        std::string texto = erro->message;
        g_error_free(erro);
        return std::unexpected(texto);
    }
    // The table is static because GDBus keeps a pointer to it while the object stays registered.
    // Since this is the user data, the destructor has to unregister the object.
    static const GDBusInterfaceVTable tabela = {Interno::metodo, Interno::propriedade, nullptr, {}};
    registro_ = g_dbus_connection_register_object(conexao_, CAMINHO_ITEM, no->interfaces[0], &tabela, this, nullptr,
                                                  &erro);
    // Dropping the node info here relies on the registration holding its own reference to the
    // interface info.
    g_dbus_node_info_unref(no);
    if (!registro_) {
        std::string texto = erro->message;
        g_error_free(erro);
        return std::unexpected(texto);
    }

    DbusmenuServer* servidor = dbusmenu_server_new(CAMINHO_MENU);
    DbusmenuMenuitem* raiz = dbusmenu_menuitem_new();
    for (const auto& item : ITENS) {
        DbusmenuMenuitem* entrada = dbusmenu_menuitem_new_with_id(item.id);
        dbusmenu_menuitem_property_set(entrada, DBUSMENU_MENUITEM_PROP_LABEL, item.rotulo);
        dbusmenu_menuitem_property_set_bool(entrada, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        g_object_set_data(G_OBJECT(entrada), "korvane-item", const_cast<char*>(item.nome));
        g_signal_connect(entrada, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(Interno::item_ativado), this);
        dbusmenu_menuitem_child_append(raiz, entrada);
        // dbusmenu_menuitem_child_append holds the entry, so the local reference can go.
        g_object_unref(entrada);
    }
    dbusmenu_server_set_root(servidor, raiz);
    g_object_unref(raiz);
    // The server owns the menu tree through its root. servidor_menu_ keeps the server alive until
    // the destructor.
    servidor_menu_ = servidor;

    // Registered now if a watcher runs, and again each time one appears (a panel restarted).
    vigia_ = g_bus_watch_name_on_connection(conexao_, NOME_VIGIA, G_BUS_NAME_WATCHER_FLAGS_NONE, Interno::registrar,
                                            nullptr, this, nullptr);
    return {};
}

bool Bandeja::hospedeiro_presente(GDBusConnection* conexao) {
    if (!conexao) return false;
    // The first check asks the bus whether the watcher's name has an owner, with a 1000 ms bound.
    // A failed call counts as no host.
    GVariant* dono = g_dbus_connection_call_sync(conexao, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", NOME_VIGIA),
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!dono) return false;
    gboolean tem = FALSE;
    g_variant_get(dono, "(b)", &tem);
    g_variant_unref(dono);
    if (!tem) return false;
    // The second check reads the watcher's IsStatusNotifierHostRegistered property, so a watcher
    // running with no host registered also yields false.
    GVariant* valor = g_dbus_connection_call_sync(
        conexao, NOME_VIGIA, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", NOME_VIGIA, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!valor) return false;
    GVariant* dentro = nullptr;
    g_variant_get(valor, "(v)", &dentro);
    // A value that is not a boolean is taken as no host.
    const bool registrado = g_variant_is_of_type(dentro, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(dentro);
    g_variant_unref(dentro);
    g_variant_unref(valor);
    return registrado;
}

// A second call does nothing. Unwatching keeps a restarted watcher from registering the item
// again, while the object itself stays exported until destruction.
void Bandeja::retirar() {
    if (retirada_) return;
    retirada_ = true;
    if (vigia_) g_bus_unwatch_name(vigia_);
    vigia_ = 0;
    if (conexao_ && registro_)
        g_dbus_connection_emit_signal(conexao_, nullptr, CAMINHO_ITEM, "org.kde.StatusNotifierItem", "NewStatus",
                                      g_variant_new("(s)", "Passive"), nullptr);
}

// The watch is removed first so that registrar can no longer run with this object. The connection
// is released last because unregistering the object still uses it.
Bandeja::~Bandeja() {
    if (vigia_) g_bus_unwatch_name(vigia_);
    if (servidor_menu_) g_object_unref(servidor_menu_);
    if (registro_) g_dbus_connection_unregister_object(conexao_, registro_);
    if (pixmaps_) g_variant_unref(pixmaps_);
    if (conexao_) g_object_unref(conexao_);
}

}  // namespace korvane::desktop
