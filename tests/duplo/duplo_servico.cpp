// The local service double: server, failure injection and request record.
//
// What the double does where the service's documentation leaves the behaviour open:
//
// - Envelope: lists answer {"data": [...], "meta": {...}}, single records {"data": {...}}.
//   Creations answer 201, everything else that succeeds 200 (deletions too, with the deleted
//   item as "data"). GET /openapi.json answers the API description itself, without
//   envelope and without a key. A note file's download answers the bytes themselves.
// - Errors: {"message": text}; 403 adds "permissao_necessaria"; 422 adds "errors" {field:
//   [texts]} and its "message" is the first text. Order of checks: route (404, 405 with
//   Allow), key (401: missing, unknown, revoked or past "expira_em"), scope (403), then the
//   request itself (400 for a body that is not a JSON object, 415 for a body that is not
//   sent as application/json, 404 for an unknown id, 422 for invalid data).
// - Scopes: GET needs area:ler, POST and PATCH area:escrever, DELETE area:excluir, where the
//   area is "favoritos" for /favoritos, /pastas and /arvore and "notas" for /notas,
//   /pastas-notas and /arquivos-notas; every bundle route needs "pacotes:ler" to read and
//   "pacotes:escrever" to write or delete; loading a bundle also needs
//   "favoritos:escrever". "*" grants all. GET /eu needs only a valid key.
// - Folders: one folder tree per account serves bookmarks, notes and note files alike;
//   /pastas lists them with "links" (and "pai"), /pastas-notas with "notas" and "arquivos",
//   both sorted by name, whole, on one page. Names are trimmed, 1 to 100 characters, unique
//   among siblings (ignoring case and accents); depth at most 3 levels (settable). Deleting a
//   folder takes its subfolders and everything in them; when anything would go, the
//   service refuses with 422 unless "confirmar=true", in a text that says "confirmar". The
//   report carries id, nome, links_excluidos, notas_excluidas, arquivos_excluidos and
//   pastas_excluidas, whichever route deleted it. Deleting through /pastas a folder that
//   holds notes or files also needs "notas:excluir", and through /pastas-notas one that
//   holds bookmarks also needs "favoritos:excluir". A new folder made through /pastas-notas
//   with "mover_sem_pasta": true takes in every note and note file that had no folder.
// - Folder value texts ("pasta" of bookmark and note bodies): the decimal id of an existing
//   folder, "sem-pasta", or for bookmarks and notes a name: the top-level folder of that
//   name (ignoring case and accents), else a new top-level folder. So a new folder whose
//   name is only digits cannot be named there: the digits are read as an id. A JSON number there is refused: the
//   member is a text. Note files accept only an id or "sem-pasta".
// - Paging (/favoritos, /notas): "limite" 1 to 100 (25 when absent), served at most at the
//   page size set for the double (100 by default), "pagina" from 1; other values give 422.
//   "paginas" is at least 1; a page past the end is empty. Search ("busca") splits at white
//   space and every word must occur in title or address (bookmarks) or title or text
//   (notes), ignoring case and accents. Bookmarks come newest first unless "ordem" says
//   nome, recentes, antigos or pasta (folder name, bookmarks without folder last, then
//   title); notes come by last change, newest first.
// - Bookmarks: the address is trimmed and must begin with http:// or https:// and hold no
//   white space; an empty title becomes the address; at most 500 per account (settable).
// - Notes: titles trimmed, 1 to 255 characters; text up to 100,000 characters. A change
//   that sends "conteudo" must send "modo" and the reverse; "acrescentar" joins the new
//   text on a new line (no extra line break when the note already ends with one).
//   "palavras" counts runs of non-blank characters that hold a letter or digit; "trecho"
//   is the text with white space collapsed, cut to 160 characters plus "…".
// - Note files: multipart field "arquivo" (with filename) and optional text field "pasta";
//   only PDF, JPEG, PNG, WebP and GIF by signature, at most 10 MB, within the account's
//   quota (100 MiB unless set); the list's meta carries "usado" and "cota".
// - Bundles: GET /pacotes lists the account's own bundles, then the service's ("sistema").
//   Any bundle can be read by its identifier. Creating needs a valid "slug", at most 10 own
//   bundles, a new identifier, and something to carry; "pasta" is a JSON number (the folder
//   with its subfolders), absent or null for the whole account; "completo" carries notes and
//   files too and makes "com_pastas" true; such a bundle without "codigo" needs
//   "publico": true. The answer is the bundle's list form plus "codigo" and "resumo".
//   Loading ("modo" "adicionar" or absent) makes a new top-level folder named after the
//   bundle (with " (2)" and so on when taken) and puts the bundle's folders under it; it
//   stops at the bookmark limit ("limite_atingido"); with "completo" it also copies notes
//   and the files that fit the quota. A bundle with a code loads only with that code,
//   except for its owner. Only the owner deletes a bundle, never one of the service's.
// - The folder tree (GET /arvore) lists files and notes only when the key may read notes.
#include <algorithm>
#include <mutex>

#include <httplib.h>

#include "duplo_interno.hpp"
#include "duplo_texto.hpp"
#include "servidor_local.hpp"

namespace korvane::teste {

namespace {

constexpr std::size_t MAX_ALVO = 4096;
constexpr std::size_t MAX_CORPO = 64ull * 1024 * 1024;
// Prefix put before a multipart Content-Type so that the HTTP library keeps the raw body
// (it would otherwise parse it and drop the bytes) until the routes read it themselves.
constexpr std::string_view DISFARCE_MULTIPART = "x-duplo-bruto/";
// Carries a failure's declared length to the last step before the head is written, where it
// replaces the length that the HTTP library set from the body.
constexpr const char* TAMANHO_DECLARADO = "X-Duplo-Tamanho-Declarado";

// Headers that the HTTP library adds to each request for its handlers.
bool cabecalho_interno(const std::string& nome) {
    return nome == "REMOTE_ADDR" || nome == "REMOTE_PORT" || nome == "LOCAL_ADDR" || nome == "LOCAL_PORT";
}

bool igual_sem_caixa(std::string_view a, std::string_view b) {
    const auto baixa = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return baixa(x) == baixa(y); });
}

std::string tipo_original(std::string tipo) {
    if (tipo.starts_with(DISFARCE_MULTIPART)) tipo.erase(0, DISFARCE_MULTIPART.size());
    return tipo;
}

}  // namespace

struct DuploServico::Implementacao {
    mutable std::mutex trava;
    EstadoDuplo estado;
    std::vector<Falha> falhas;
    std::vector<RequisicaoRecebida> registro;

    ServidorLocal<> local{"o duplo"};
    httplib::Server& servidor = local.servidor;

    // Waits `tempo` or until the double stops; answers false when it stops.
    bool esperar(std::chrono::milliseconds tempo) { return local.esperar(tempo); }

    std::optional<Falha> tomar_falha(const std::string& metodo, const std::string& caminho) {
        for (auto it = falhas.begin(); it != falhas.end(); ++it) {
            if (!it->metodo.empty() && it->metodo != metodo) continue;
            if (!caminho.starts_with(it->prefixo)) continue;
            Falha f = *it;
            if (!f.persistente) falhas.erase(it);
            return f;
        }
        return std::nullopt;
    }

    void atender(const httplib::Request& req, httplib::Response& res) {
        RequisicaoRecebida r;
        r.metodo = req.method;
        r.alvo = req.target;
        const auto interrogacao = r.alvo.find('?');
        r.caminho = r.alvo.substr(0, interrogacao);
        if (interrogacao != std::string::npos) r.consulta = r.alvo.substr(interrogacao + 1);
        for (const auto& [nome, valor] : req.headers) {
            if (cabecalho_interno(nome)) continue;
            r.cabecalhos.emplace_back(nome, igual_sem_caixa(nome, "Content-Type") ? tipo_original(valor) : valor);
        }
        r.corpo = req.body;

        Pedido pedido;
        pedido.metodo = req.method;
        pedido.caminho = req.path;
        for (const auto& [k, v] : req.params) pedido.consulta.emplace_back(k, v);
        // The library keeps parameters sorted by name; the routes want the first of a
        // repeated name, which the multimap keeps first as well.
        pedido.autorizacao = req.get_header_value("Authorization");
        pedido.tipo_conteudo = tipo_original(req.get_header_value("Content-Type"));
        pedido.corpo = req.body;

        std::optional<Falha> falha;
        Resposta resposta;
        {
            std::lock_guard lock(trava);
            registro.push_back(std::move(r));
            falha = tomar_falha(req.method, registro.back().caminho);
            if (!falha || falha->status == 0)
                resposta = pedido.caminho.starts_with("/oauth/") ? atender_oauth(estado, pedido)
                                                                 : atender_api(estado, pedido);
        }
        if (falha && falha->status != 0) resposta = Resposta{falha->status, falha->corpo, falha->tipo, {}};
        if (falha && falha->retry_after) resposta.cabecalhos.emplace_back("Retry-After", *falha->retry_after);
        if (falha && falha->tamanho_declarado) resposta.cabecalhos.emplace_back(TAMANHO_DECLARADO, *falha->tamanho_declarado);
        enviar(res, std::move(resposta), falha ? falha->lento : std::chrono::milliseconds(0));
    }

    void enviar(httplib::Response& res, Resposta resposta, std::chrono::milliseconds lento) {
        res.status = resposta.status;
        for (const auto& [nome, valor] : resposta.cabecalhos) res.set_header(nome, valor);
        if (lento.count() <= 0 || resposta.corpo.empty()) {
            res.set_content(resposta.corpo, resposta.tipo);
            return;
        }
        // Headers leave at once; the body follows in up to 20 pieces spread over `lento`.
        auto corpo = std::make_shared<const std::string>(std::move(resposta.corpo));
        const std::size_t passos = std::min<std::size_t>(corpo->size(), 20);
        const std::size_t pedaco = (corpo->size() + passos - 1) / passos;
        const auto intervalo = lento / static_cast<long>(passos);
        res.set_content_provider(corpo->size(), resposta.tipo,
                                 [this, corpo, pedaco, intervalo](std::size_t inicio, std::size_t resto, httplib::DataSink& sink) {
                                     if (!esperar(intervalo)) return false;
                                     return sink.write(corpo->data() + inicio, std::min(pedaco, resto));
                                 });
    }
};

DuploServico::DuploServico() : DuploServico(OpcoesDuplo{}) {}

DuploServico::DuploServico(OpcoesDuplo opcoes) : impl_(std::make_unique<Implementacao>()) {
    auto& i = *impl_;
    i.estado.apelido_padrao = opcoes.apelido.empty() ? "teste" : opcoes.apelido;
    i.estado.openapi = openapi_padrao();
    i.estado.conta({});

    i.servidor.set_payload_max_length(MAX_CORPO);
    i.servidor.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.target.size() > MAX_ALVO) {
            res.status = 414;
            res.set_header("Connection", "close");
            res.set_content(R"({"message":"Endereço longo demais."})", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The request object is not const where the library made it; only its view here is.
        auto& editavel = const_cast<httplib::Request&>(req);
        for (auto& [nome, valor] : editavel.headers)
            if (igual_sem_caixa(nome, "Content-Type") && igual_sem_caixa(valor.substr(0, 19), "multipart/form-data"))
                valor.insert(0, DISFARCE_MULTIPART);
        // Without a length the library refuses a POST, PUT or PATCH before any handler sees
        // it; an absent body is an empty one here, so that the request reaches the routes
        // and the record.
        if ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH") && !req.has_header("Content-Length") &&
            !req.has_header("Transfer-Encoding"))
            editavel.set_header("Content-Length", "0");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    i.servidor.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.has_header(TAMANHO_DECLARADO)) return;
        const std::string tamanho = res.get_header_value(TAMANHO_DECLARADO);
        res.headers.erase(TAMANHO_DECLARADO);
        res.headers.erase("Content-Length");
        res.headers.erase("Connection");
        res.set_header("Content-Length", tamanho);
        res.set_header("Connection", "close");
    });
    i.servidor.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(R"({"message":"erro interno do duplo"})", "application/json");
    });
    const auto atender = [&i](const httplib::Request& req, httplib::Response& res) { i.atender(req, res); };
    i.servidor.Get(".*", atender);
    i.servidor.Post(".*", atender);
    i.servidor.Put(".*", atender);
    i.servidor.Patch(".*", atender);
    i.servidor.Delete(".*", atender);
    i.servidor.Options(".*", atender);

    const std::uint16_t porta = i.local.abrir(opcoes.porta);
    i.estado.origem = "http://127.0.0.1:" + std::to_string(porta);
    i.local.servir();
}

DuploServico::~DuploServico() { impl_->local.parar(); }

std::uint16_t DuploServico::porta() const { return impl_->local.porta(); }
std::string DuploServico::origem() const { return impl_->local.origem(); }
std::string DuploServico::base_api() const { return origem() + std::string(BASE_API); }

std::string DuploServico::apelido_padrao() const {
    std::lock_guard lock(impl_->trava);
    return impl_->estado.apelido_padrao;
}

void DuploServico::adicionar_chave(ChaveApi chave) {
    std::lock_guard lock(impl_->trava);
    if (chave.apelido.empty()) chave.apelido = impl_->estado.apelido_padrao;
    impl_->estado.conta(chave.apelido);
    impl_->estado.chaves[chave.texto] = std::move(chave);
}

void DuploServico::adicionar_chave(std::string texto, std::vector<std::string> permissoes) {
    ChaveApi chave;
    chave.texto = std::move(texto);
    chave.permissoes = std::move(permissoes);
    adicionar_chave(std::move(chave));
}

void DuploServico::revogar_chave(std::string_view texto) {
    std::lock_guard lock(impl_->trava);
    if (const auto it = impl_->estado.chaves.find(texto); it != impl_->estado.chaves.end()) impl_->estado.chaves.erase(it);
}

std::uint64_t DuploServico::adicionar_pasta(std::string nome, std::optional<std::uint64_t> pai, std::string_view conta) {
    std::lock_guard lock(impl_->trava);
    return impl_->estado.semear_pasta(impl_->estado.conta(conta), std::move(nome), pai);
}

std::uint64_t DuploServico::adicionar_favorito(FavoritoDuplo favorito, std::string_view conta) {
    std::lock_guard lock(impl_->trava);
    return impl_->estado.semear_favorito(impl_->estado.conta(conta), std::move(favorito));
}

std::uint64_t DuploServico::adicionar_nota(NotaDuplo nota, std::string_view conta) {
    std::lock_guard lock(impl_->trava);
    return impl_->estado.semear_nota(impl_->estado.conta(conta), std::move(nota));
}

std::uint64_t DuploServico::adicionar_arquivo(ArquivoDuplo arquivo, std::string_view conta) {
    std::lock_guard lock(impl_->trava);
    return impl_->estado.semear_arquivo(impl_->estado.conta(conta), std::move(arquivo));
}

void DuploServico::adicionar_pacote(PacoteDuplo pacote) {
    std::lock_guard lock(impl_->trava);
    auto& pacotes = impl_->estado.pacotes;
    std::erase_if(pacotes, [&](const PacoteDuplo& p) { return p.identificador == pacote.identificador; });
    pacotes.push_back(std::move(pacote));
}

std::expected<void, std::string> DuploServico::carregar_semente(const Json& semente, const std::filesystem::path& pasta_base) {
    std::lock_guard lock(impl_->trava);
    return aplicar_semente(impl_->estado, semente, pasta_base);
}

void DuploServico::carregar_demonstracao() {
    std::lock_guard lock(impl_->trava);
    // The built-in seed is valid by construction.
    (void)aplicar_semente(impl_->estado, semente_demonstracao(), {});
}

void DuploServico::definir_cota(std::uint64_t bytes, std::string_view conta) {
    std::lock_guard lock(impl_->trava);
    impl_->estado.conta(conta).cota = bytes;
}

void DuploServico::definir_limite_pagina(std::uint32_t maximo) {
    std::lock_guard lock(impl_->trava);
    impl_->estado.limite_pagina = std::clamp<std::uint32_t>(maximo, 1, 100);
}

void DuploServico::definir_max_niveis(std::uint32_t niveis) {
    std::lock_guard lock(impl_->trava);
    impl_->estado.max_niveis = std::max<std::uint32_t>(niveis, 1);
}

void DuploServico::definir_limite_favoritos(std::uint64_t limite) {
    std::lock_guard lock(impl_->trava);
    impl_->estado.limite_favoritos = limite;
}

void DuploServico::definir_openapi(Json descricao) {
    std::lock_guard lock(impl_->trava);
    impl_->estado.openapi = std::move(descricao);
}

ContaDuplo DuploServico::conta(std::string_view apelido) const {
    std::lock_guard lock(impl_->trava);
    return impl_->estado.conta(apelido);
}

std::vector<PacoteDuplo> DuploServico::pacotes() const {
    std::lock_guard lock(impl_->trava);
    return impl_->estado.pacotes;
}

void DuploServico::injetar_falha(Falha falha) {
    std::lock_guard lock(impl_->trava);
    impl_->falhas.push_back(std::move(falha));
}

void DuploServico::limpar_falhas() {
    std::lock_guard lock(impl_->trava);
    impl_->falhas.clear();
}

// ---- browser sign-in (OAuth) ----
void DuploServico::definir_aprovacao(bool aprova) {
    std::lock_guard lock(impl_->trava);
    impl_->estado.oauth.aprovar = aprova;
}

void DuploServico::adicionar_cliente_oauth(std::string client_id) {
    std::lock_guard lock(impl_->trava);
    impl_->estado.oauth.clientes.push_back(std::move(client_id));
}

std::vector<std::string> DuploServico::clientes_oauth() const {
    std::lock_guard lock(impl_->trava);
    return impl_->estado.oauth.clientes;
}

void DuploServico::adicionar_renovacao(std::string refresh_token, std::string client_id) {
    std::lock_guard lock(impl_->trava);
    impl_->estado.oauth.renovacoes.insert_or_assign(std::move(refresh_token), std::move(client_id));
}

std::vector<std::string> DuploServico::renovacoes_validas() const {
    std::lock_guard lock(impl_->trava);
    std::vector<std::string> tokens;
    for (const auto& [token, cliente] : impl_->estado.oauth.renovacoes) tokens.push_back(token);
    return tokens;
}

void DuploServico::expirar_acessos() {
    std::lock_guard lock(impl_->trava);
    for (const auto& token : impl_->estado.oauth.acessos)
        if (const auto it = impl_->estado.chaves.find(token); it != impl_->estado.chaves.end()) impl_->estado.chaves.erase(it);
}
// ---- end of the OAuth block

std::vector<RequisicaoRecebida> DuploServico::requisicoes(std::size_t desde) const {
    std::lock_guard lock(impl_->trava);
    const auto& r = impl_->registro;
    return {r.begin() + static_cast<std::ptrdiff_t>(std::min(desde, r.size())), r.end()};
}

void DuploServico::limpar_requisicoes() {
    std::lock_guard lock(impl_->trava);
    impl_->registro.clear();
}

Json DuploServico::openapi_padrao() {
    const auto operacao = [](std::string_view resumo) {
        Json o = Json::object();
        o["summary"] = resumo;
        return o;
    };
    Json paths = Json::object();
    paths["/eu"]["get"] = operacao("Conta e permissões da chave");
    paths["/favoritos"]["get"] = operacao("Lista favoritos");
    paths["/favoritos"]["post"] = operacao("Cria favorito");
    paths["/favoritos/{id}"]["get"] = operacao("Lê favorito");
    paths["/favoritos/{id}"]["patch"] = operacao("Muda favorito");
    paths["/favoritos/{id}"]["delete"] = operacao("Exclui favorito");
    paths["/pastas"]["get"] = operacao("Lista pastas");
    paths["/pastas"]["post"] = operacao("Cria pasta");
    paths["/pastas/{id}"]["patch"] = operacao("Renomeia ou move pasta");
    paths["/pastas/{id}"]["delete"] = operacao("Exclui pasta");
    paths["/arvore"]["get"] = operacao("Árvore de pastas e itens");
    paths["/notas"]["get"] = operacao("Lista notas");
    paths["/notas"]["post"] = operacao("Cria nota");
    paths["/notas/{id}"]["get"] = operacao("Lê nota");
    paths["/notas/{id}"]["patch"] = operacao("Muda nota");
    paths["/notas/{id}"]["delete"] = operacao("Exclui nota");
    paths["/pastas-notas"]["get"] = operacao("Lista pastas de notas");
    paths["/pastas-notas"]["post"] = operacao("Cria pasta de notas");
    paths["/pastas-notas/{id}"]["patch"] = operacao("Renomeia pasta de notas");
    paths["/pastas-notas/{id}"]["delete"] = operacao("Exclui pasta de notas");
    paths["/arquivos-notas"]["get"] = operacao("Lista arquivos");
    paths["/arquivos-notas"]["post"] = operacao("Envia arquivo");
    paths["/arquivos-notas/{id}"]["get"] = operacao("Baixa arquivo");
    paths["/arquivos-notas/{id}"]["patch"] = operacao("Move arquivo");
    paths["/arquivos-notas/{id}"]["delete"] = operacao("Exclui arquivo");
    paths["/pacotes"]["get"] = operacao("Lista pacotes");

    Json propriedades = Json::object();
    propriedades["slug"] = Json{{"type", "string"}};
    propriedades["descricao"] = Json{{"type", "string"}, {"nullable", true}};
    propriedades["pasta"] = Json{{"type", "integer"}, {"nullable", true}};
    propriedades["completo"] = Json{{"type", "boolean"}};
    propriedades["codigo"] = Json{{"type", "boolean"}};
    propriedades["publico"] = Json{{"type", "boolean"}};
    Json schema = Json::object();
    schema["type"] = "object";
    schema["required"] = Json::array({"slug"});
    schema["properties"] = std::move(propriedades);
    Json criar = operacao("Cria pacote");
    criar["requestBody"]["content"]["application/json"]["schema"] = std::move(schema);
    paths["/pacotes"]["post"] = std::move(criar);
    paths["/pacotes/{identificador}"]["get"] = operacao("Lê pacote");
    paths["/pacotes/{identificador}"]["delete"] = operacao("Exclui pacote");
    paths["/pacotes/{identificador}/carregar"]["post"] = operacao("Carrega pacote na conta");

    Json descricao = Json::object();
    descricao["openapi"] = "3.0.3";
    descricao["info"] = Json{{"title", "Korvane API"}, {"version", "1"}};
    descricao["servers"] = Json::array({Json{{"url", std::string(BASE_API)}}});
    descricao["paths"] = std::move(paths);
    return descricao;
}

}  // namespace korvane::teste
