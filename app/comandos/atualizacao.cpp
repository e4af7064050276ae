// Updates: the check and its periodic task, the installation of a signed package through the
// desktop's installer, and this build's updater settings.
#include "korvane/app/comandos/atualizacao.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <utility>
#include <vector>

#include <korvane/atualizacao/assinatura.hpp>
#include <korvane/atualizacao/instalacao.hpp>
#include <korvane/registros/json.hpp>

#include "korvane/app/camada/respostas.hpp"
#include "korvane/app/camada/tarefas.hpp"

#ifndef KORVANE_CHAVE_ATUALIZACAO
#define KORVANE_CHAVE_ATUALIZACAO ""
#endif
#ifndef KORVANE_TIPO_INSTALADOR
#define KORVANE_TIPO_INSTALADOR ""
#endif
#ifndef KORVANE_PROGRAMA_INSTALADOR
#define KORVANE_PROGRAMA_INSTALADOR "/usr/libexec/korvane-pluma/korvane-instalador"
#endif

namespace korvane::app {

const std::string_view PROGRAMA_INSTALADOR = KORVANE_PROGRAMA_INSTALADOR;

namespace {

namespace at = atualizacao;

// The installer kind as the program file records it, readable in the file itself (the package
// check looks for it there).
[[gnu::used]] const char REGISTRO_INSTALADOR[] = "korvane-instalador:" KORVANE_TIPO_INSTALADOR;
constexpr std::string_view PREFIXO_REGISTRO = "korvane-instalador:";

// The system's privilege prompt, by the path Debian installs it at: a program of the same name
// earlier on the user's PATH must never be the one that asks for the password.
constexpr std::string_view PROGRAMA_PRIVILEGIO = "/usr/bin/pkexec";
// pkexec's own statuses: the prompt was dismissed or the authorization refused.
constexpr int PKEXEC_RECUSADO = 126;
constexpr int PKEXEC_SEM_AUTORIZACAO = 127;

std::unexpected<std::string> falha_instalar(std::string_view texto) {
    return std::unexpected(std::string(PREFIXO_INSTALAR) + std::string(texto));
}

// Frees the one-installation flag whatever way the command ends.
struct Vez {
    std::atomic<bool>& flag;
    ~Vez() { flag.store(false); }
};

// The package must be the one offered: this program's name, architecture and the offered version.
std::expected<void, std::string> conferir_pacote(Instalador& instalador, const std::filesystem::path& arquivo,
                                                 const at::Versao& versao) {
    const std::vector<std::string> args = {"--field", arquivo.string(), "Package", "Architecture", "Version"};
    const auto saida = instalador.executar(at::DPKG_DEB, args, at::LIMITE_CAMPOS);
    if (!saida || saida->status != 0) return std::unexpected(std::string("the package could not be read as a Debian package"));
    if (!at::pacote_oferecido(saida->texto, versao))
        return std::unexpected(std::string(at::texto_da_recusa(at::Recusa::campos)));
    return {};
}

// The signature goes beside the package as a minisign file, in the package's private folder.
std::expected<void, std::string> gravar_assinatura(const std::filesystem::path& arquivo, std::string_view base64) {
    const auto texto = at::arquivo_minisign(base64);
    std::filesystem::path caminho = arquivo;
    caminho += at::SUFIXO_ASSINATURA;
    const int fd = texto ? open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    bool ok = fd >= 0 && write(fd, texto->data(), texto->size()) == static_cast<ssize_t>(texto->size());
    if (fd >= 0) ok = close(fd) == 0 && ok;
    if (!ok) return std::unexpected(std::string("the signature could not be written to a temporary file"));
    return {};
}

// pkexec runs the package's own installer, which copies the package into a folder of root's,
// verifies that copy again (key, signed version above the installed one, fields) and installs
// it: what the person authorises is what gets installed.
std::expected<void, std::string> instalar_pacote(Instalador& instalador, const std::filesystem::path& arquivo,
                                                 const at::Versao& versao) {
    if (!instalador.existe(std::string(PROGRAMA_INSTALADOR)))
        return std::unexpected(std::string("this program has no installer"));
    const std::vector<std::string> args = {std::string(PROGRAMA_INSTALADOR), arquivo.string(), versao.texto()};
    const auto saida = instalador.executar(std::string(PROGRAMA_PRIVILEGIO), args, at::LIMITE_INSTALACAO);
    if (!saida) return std::unexpected(std::string("the system's installer could not be started"));
    if (saida->status == PKEXEC_RECUSADO || saida->status == PKEXEC_SEM_AUTORIZACAO)
        return std::unexpected(std::string("the installation was not authorized"));
    const auto recusa = static_cast<at::Recusa>(saida->status);
    if (saida->status >= static_cast<int>(at::Recusa::uso) && saida->status <= static_cast<int>(at::Recusa::interrompida))
        return std::unexpected(std::string(at::texto_da_recusa(recusa)));
    if (saida->status != 0)
        return std::unexpected(at::texto_da_falha_do_sistema(saida->status));
    return {};
}

}  // namespace

std::string serializar_verificacao(const InfoAtualizacao& info) {
    std::string s;
    EscritaObjeto o(s);
    escrever_bool(o.membro("pode"), info.pode);
    escrever_texto_json(o.membro("atual"), info.atual);
    escrever_texto_opcional(o.membro("nova"), info.nova);
    escrever_texto_opcional(o.membro("notas"), info.notas);
    o.fechar();
    return s;
}

at::Configuracao configuracao_atualizacao(std::string_view origem) {
    at::Configuracao c;
    c.endereco = "https://" + std::string(host_da_origem(origem)) + std::string(CAMINHO_MANIFESTO);
    c.chave_publica = KORVANE_CHAVE_ATUALIZACAO;
    if (const std::string_view tipo = std::string_view(REGISTRO_INSTALADOR).substr(PREFIXO_REGISTRO.size()); !tipo.empty())
        c.tipo_instalador = std::string(tipo);
    c.versao_atual = KORVANE_VERSAO;
    return c;
}

std::expected<InfoAtualizacao, std::string> verificar_atualizacao(const Contexto& ctx) {
    const at::Configuracao& config = ctx.atualizacao;
    InfoAtualizacao info{config.pode(), config.versao_atual, {}, {}};
    if (!info.pode) return info;
    if (config.endereco.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
    auto achada = at::procurar(config);
    if (!achada) return std::unexpected(std::string(PREFIXO_VERIFICAR) + achada.error());
    if (*achada) {
        info.nova = (*achada)->versao.texto();
        info.notas = std::move((*achada)->notas);
    }
    return info;
}

void tarefa_atualizacoes(Contexto& ctx, std::stop_token parada, std::chrono::milliseconds primeira,
                         std::chrono::milliseconds periodo) {
    if (!dormir(parada, primeira)) return;
    for (;;) {
        const auto info = verificar_atualizacao(ctx);
        if (info && info->nova) ctx.portas.eventos.emitir("atualizacao", serializar_verificacao(*info));
        if (!dormir(parada, periodo)) return;
    }
}

Resultado cmd_atualizacao_verificar(Contexto& ctx, const Invocacao&, std::stop_token) {
    auto info = verificar_atualizacao(ctx);
    if (!info) return std::unexpected(std::move(info.error()));
    return serializar_verificacao(*info);
}

Resultado cmd_atualizacao_instalar(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    const at::Configuracao& config = ctx.atualizacao;
    if (!config.pode()) return std::unexpected(std::string("this copy does not update itself"));
    if (config.endereco.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
    if (ctx.instalando.exchange(true)) return falha_instalar("another installation is running");
    const Vez vez{ctx.instalando};

    auto achada = at::procurar(config);
    if (!achada) return std::unexpected(std::string(PREFIXO_VERIFICAR) + achada.error());
    if (!*achada) return std::unexpected(std::string(TEXTO_VERSAO_MAIS_NOVA));
    const at::Atualizacao& atualizacao = **achada;

    std::uint64_t feito = 0;
    Eventos& eventos = ctx.portas.eventos;
    const auto progresso = [&](std::uint64_t pedaco, std::optional<std::uint64_t> total) {
        feito += pedaco;
        std::string s = "[";
        escrever_u64(s, feito);
        s.push_back(',');
        if (total) escrever_u64(s, *total);
        else s += "null";
        s.push_back(']');
        eventos.emitir("atualizacao-progresso", std::move(s));
    };
    std::error_code erro_tmp;
    const auto temporaria = std::filesystem::temp_directory_path(erro_tmp);
    if (erro_tmp) return falha_instalar("no temporary folder for the package");
    auto pacote = at::baixar(config, atualizacao, progresso, temporaria, parada);
    if (!pacote) return falha_instalar(pacote.error());

    if (!ctx.instalador) return falha_instalar("this program has no installer");
    if (auto conferido = conferir_pacote(*ctx.instalador, pacote->arquivo(), atualizacao.versao); !conferido)
        return falha_instalar(conferido.error());
    if (auto gravada = gravar_assinatura(pacote->arquivo(), atualizacao.entrada.assinatura); !gravada)
        return falha_instalar(gravada.error());
    // Once started, the installer is waited for, also when the program is quitting; before that,
    // quitting gives the installation up.
    if (parada.stop_requested()) return std::unexpected(std::string(TEXTO_FECHANDO));
    if (auto instalado = instalar_pacote(*ctx.instalador, pacote->arquivo(), atualizacao.versao); !instalado)
        return falha_instalar(instalado.error());

    // Installed: the local model stops, then the program starts again with the same arguments.
    if (auto motor = ctx.estado.motor_ia.travar(parada)) (*motor)->reset();
    ctx.instalador->reiniciar();
    return std::string("null");
}

}  // namespace korvane::app
