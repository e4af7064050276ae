// The desktop ports on GTK and GIO: main-loop posting, events to the page, the clipboard, the
// default opener for addresses and files, and the private cache folder.
#include "portas_gtk.hpp"

#include <cerrno>

namespace korvane::desktop {
namespace {

std::expected<void, std::string> lancar_uri(const std::string& uri) {
    GError* erro = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &erro)) return {};
    std::string texto = erro ? erro->message : "não consegui abrir";
    if (erro) g_error_free(erro);
    return std::unexpected(texto);
}

}  // namespace

void LacoGtk::no_thread_principal(std::function<void()> trabalho) {
    auto* caixa = new std::function<void()>(std::move(trabalho));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        caixa, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void EventosGtk::emitir(std::string_view evento, std::string payload_json) {
    LacoGtk().no_thread_principal(
        [entregar = entregar_, nome = std::string(evento), payload = std::move(payload_json)]() mutable {
            entregar(std::move(nome), std::move(payload));
        });
}

std::optional<std::string> AreaTransferenciaGtk::ler() {
    GtkClipboard* area = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gchar* texto = gtk_clipboard_wait_for_text(area);
    if (!texto) return std::nullopt;
    std::string valor = texto;
    g_free(texto);
    return valor;
}

std::expected<void, std::string> AreaTransferenciaGtk::escrever(std::string_view texto) {
    if (!g_utf8_validate(texto.data(), gssize(texto.size()), nullptr))
        return std::unexpected("o texto não é UTF-8 válido");
    GtkClipboard* area = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(area, texto.data(), gint(texto.size()));
    gtk_clipboard_store(area);
    return {};
}

std::expected<void, std::string> AbridorGio::abrir_endereco(std::string_view endereco) {
    return lancar_uri(std::string(endereco));
}

std::expected<void, std::string> AbridorGio::abrir_arquivo(const std::filesystem::path& caminho) {
    GFile* arquivo = g_file_new_for_path(caminho.c_str());
    gchar* uri = g_file_get_uri(arquivo);
    g_object_unref(arquivo);
    auto resultado = lancar_uri(uri);
    g_free(uri);
    return resultado;
}

// $XDG_CACHE_HOME (or ~/.cache) and the program's own folder, private to the user.
std::expected<std::filesystem::path, std::string> CaminhosGlib::pasta_cache() {
    std::filesystem::path pasta = std::filesystem::path(g_get_user_cache_dir()) / "korvane-pluma";
    if (g_mkdir_with_parents(pasta.c_str(), 0700) != 0) return std::unexpected(g_strerror(errno));
    return pasta;
}

}  // namespace korvane::desktop
