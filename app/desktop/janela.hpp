// The window "main": a hidden, undecorated GTK window holding the web view that shows the page
// carried inside the program. Everything here runs on the GTK main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/app/camada/aplicacao.hpp"
#include "korvane/app/plataforma/pagina_embutida.hpp"
#include "korvane/app/portas.hpp"
#include "tarefas_shell.hpp"

namespace korvane::desktop {

class JanelaPrincipal {
public:
    struct Ganchos {
        // A command from our own page; answers through `responder` exactly once, on any thread.
        std::function<void(app::Invocacao, app::Responder)> comando;
        // A user's click on an outside http(s) link: opened in the browser, never in the view.
        std::function<void(const std::string&)> abrir_externo;
        // Every show, after the window steps (the per-show task).
        std::function<void()> ao_mostrar;
    };

    // `laco` carries a command's answer from the worker that has it to the main thread.
    JanelaPrincipal(std::span<const app::plataforma::ArquivoEmbutido> pagina, std::string ponte_js,
                    GdkPixbuf* icone, TarefasShell& tarefas, app::LacoPrincipal& laco, Ganchos ganchos);
    ~JanelaPrincipal();
    JanelaPrincipal(const JanelaPrincipal&) = delete;
    JanelaPrincipal& operator=(const JanelaPrincipal&) = delete;

    void mostrar();
    void esconder();
    void alternar();
    bool visivel() const;
    // Dispatches an event to the page's listeners; held back until the page has loaded.
    void emitir(const std::string& evento, const std::string& payload_json);

    GtkWindow* janela() const { return janela_; }

    struct Interno;

private:
    void ajustar();
    void dimensionar_escondida();
    void posicionar_hyprland();
    void entregar(const std::string& evento, const std::string& payload_json);
    // A call of the page: the page load it came from and the number the bridge gave it.
    struct Chamada {
        std::uint64_t geracao;
        std::uint64_t numero;
    };
    // The answer to a call, on the main thread: the reply of the call's own message when that
    // message is still being handled; otherwise kept until the page, told it is ready, fetches it.
    void guardar_resposta(Chamada chamada, std::string texto);
    // The page's background in its current colour set: asked of the page after it loads and at
    // every hide, and painted under the view and the window, so a show starts in that colour.
    void ler_fundo();
    void pintar_fundo(const GdkRGBA& cor);
    // Hides the tooltip on screen and keeps it away until the pointer reaches another element.
    void calar_dica();

    std::span<const app::plataforma::ArquivoEmbutido> pagina_;
    TarefasShell& tarefas_;
    app::LacoPrincipal& laco_;
    Ganchos ganchos_;
    GtkWindow* janela_ = nullptr;
    WebKitWebView* vista_ = nullptr;
    WebKitUserContentManager* conteudo_ = nullptr;
    GtkCssProvider* fundo_css_ = nullptr;
    bool pagina_pronta_ = false;
    // No tooltip shows while set; cleared once the pointer has moved far enough from where it
    // first moved after the silencing.
    bool dica_calada_ = false;
    std::optional<std::pair<double, double>> dica_desde_;
    std::vector<std::pair<std::string, std::string>> eventos_retidos_;
    // Counts the page's loads; an answer to an earlier load is dropped.
    std::uint64_t geracao_ = 0;
    // The number of the call whose message is being handled (a call of the present load), and
    // its answer if it came meanwhile.
    std::optional<std::uint64_t> em_curso_;
    std::optional<std::string> resposta_imediata_;
    // Answers that wait for the page to fetch them, by call number.
    std::unordered_map<std::uint64_t, std::string> respostas_;
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);

    friend struct Interno;
};

// Whether the session runs under the Hyprland compositor.
bool sob_hyprland();

}  // namespace korvane::desktop
