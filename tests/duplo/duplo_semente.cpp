// Seed data of the service double.
//
// A seed is one JSON object; every member is optional:
//
//   {
//     "apelido": "demo",            account to fill (default: the double's default account)
//     "cota": 104857600,            bytes of note files allowed to that account
//     "chaves": [{"texto": "...", "nome": "...", "permissoes": ["*"], "expira_em": null}],
//     "pastas": [{"id": 1, "nome": "Dev", "pai": null}],
//     "favoritos": [{"titulo": "...", "url": "https://...", "pasta": 1, "criado_em": "..."}],
//     "notas": [{"titulo": "...", "conteudo": "Markdown", "pasta": 1, "atualizada_em": "..."}],
//     "arquivos": [{"nome": "a.pdf", "pasta": 1, "texto": "%PDF-1.4 ..."},
//                  {"nome": "b.png", "hex": "89504e47..."},
//                  {"nome": "c.jpg", "caminho": "fotos/c.jpg"}],
//     "pacotes": [{"identificador": "outra.pessoa", "descricao": "...", "sistema": false,
//                  "com_pastas": false, "codigo": null, "publico": false,
//                  "favoritos": [{"titulo": "...", "url": "...", "pasta": "Dev"}],
//                  "notas": [{"titulo": "...", "conteudo": "...", "pasta": "Dev"}],
//                  "arquivos": [{"nome": "...", "texto": "...", "pasta": "Dev"}]},
//                 {"nome": "meu-pacote", ...}]
//   }
//
// The "id" of a seed folder is a reference inside the seed only: "pai" and the "pasta" of
// bookmarks, notes and files name it, and a parent must come before its children. The
// double gives every item its own id. A file's bytes come from exactly one of "texto" (the
// text's UTF-8 bytes), "hex" (two hexadecimal digits per byte) or "caminho" (a file read
// relative to the seed file's folder). A bundle named by "nome" instead of "identificador"
// belongs to the seeded account. Missing times are the time of loading.
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "duplo_interno.hpp"
#include "duplo_texto.hpp"

namespace korvane::teste {

namespace {

// Error raised while reading a seed; it carries the finished message "where: problem" and does not
// derive from std::exception, so aplicar_semente catches it in a handler of its own.
struct ErroSemente {
    std::string texto;
};

// Marked noreturn so that callers can use it in a branch of a function that must return a value.
// For example, falhar("chaves[0]", "falta \"texto\"") throws with the text chaves[0]: falta
// "texto".
[[noreturn]] void falhar(const std::string& onde, const std::string& problema) { throw ErroSemente{onde + ": " + problema}; }

// Returns a pointer into the object, or nullptr when the member is absent. Because of this,
// callers can tell absent apart from present and null.
const Json* membro(const Json& objeto, const char* nome) {
    const auto it = objeto.find(nome);
    return it == objeto.end() ? nullptr : &*it;
}

// Reads a text member. Absent and JSON null count the same: they fail when obrigatorio is set and
// otherwise return padrao. Any other type fails instead of being converted.
std::string texto(const Json& objeto, const std::string& onde, const char* nome, bool obrigatorio, std::string padrao = {}) {
    const Json* v = membro(objeto, nome);
    if (!v || v->is_null()) {
        if (obrigatorio) falhar(onde, std::string("falta \"") + nome + "\"");
        return padrao;
    }
    if (!v->is_string()) falhar(onde, std::string("\"") + nome + "\" deve ser um texto");
    return v->get<std::string>();
}

// Like texto, but it keeps absence visible as nullopt. Callers use this where being absent has a
// meaning of its own, such as an optional folder name or the choice among the sources of a file's
// bytes.
std::optional<std::string> texto_opcional(const Json& objeto, const std::string& onde, const char* nome) {
    const Json* v = membro(objeto, nome);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) falhar(onde, std::string("\"") + nome + "\" deve ser um texto ou null");
    return v->get<std::string>();
}

// Absent or null reads as false, so a seed only needs to write the flags that are true.
bool booleano(const Json& objeto, const std::string& onde, const char* nome) {
    const Json* v = membro(objeto, nome);
    if (!v || v->is_null()) return false;
    if (!v->is_boolean()) falhar(onde, std::string("\"") + nome + "\" deve ser true ou false");
    return v->get<bool>();
}

// Only a value that the Json type reports as an unsigned number is accepted. Anything else fails
// instead of being converted, and absent or null gives nullopt.
std::optional<std::uint64_t> numero_opcional(const Json& objeto, const std::string& onde, const char* nome) {
    const Json* v = membro(objeto, nome);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number_unsigned()) falhar(onde, std::string("\"") + nome + "\" deve ser um número inteiro não negativo");
    return v->get<std::uint64_t>();
}

// Returns a reference, so an absent or null list is a function-local static empty array that lives
// for the whole program. Callers then loop over it the same way as a real list. The error location
// is only the list's name, for example "favoritos", even when the list is nested inside a bundle.
const Json& lista(const Json& semente, const char* nome) {
    static const Json vazia = Json::array();
    const Json* v = membro(semente, nome);
    if (!v || v->is_null()) return vazia;
    if (!v->is_array()) falhar(nome, "deve ser uma lista");
    return *v;
}

// Builds the location used in messages, for example onde("notas", 2) gives "notas[2]". Bundles add
// a prefix to it, as in "pacotes[1].arquivos[0]".
std::string onde(const char* lista_nome, std::size_t i) { return std::string(lista_nome) + "[" + std::to_string(i) + "]"; }

// Checks the type and returns the same reference, so each loop can validate an item in the line
// that binds it.
const Json& objeto(const Json& item, const std::string& onde_item) {
    if (!item.is_object()) falhar(onde_item, "deve ser um objeto");
    return item;
}

// Accepts both upper and lower case and returns -1 for any other character. The caller checks for
// -1 and does not use it as a digit.
int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes a file's bytes from the one source that is present. The count of present sources must be
// exactly 1, so giving none, two or three all fail with the same message.
std::string bytes_do_arquivo(const Json& item, const std::string& onde_item, const std::filesystem::path& base) {
    const auto t = texto_opcional(item, onde_item, "texto");
    const auto h = texto_opcional(item, onde_item, "hex");
    const auto c = texto_opcional(item, onde_item, "caminho");
    if (int(t.has_value()) + int(h.has_value()) + int(c.has_value()) != 1)
        falhar(onde_item, "informe exatamente um de \"texto\", \"hex\" ou \"caminho\"");
    // The text is used as its own bytes, and an empty text gives an empty file.
    if (t) return *t;
    if (h) {
        // Checking for an even length first guarantees that index i + 1 stays in range inside the
        // loop. A text of three digits, for example, is rejected here.
        if (h->size() % 2 != 0) falhar(onde_item, "\"hex\" deve ter um número par de dígitos");
        std::string bytes;
        for (std::size_t i = 0; i < h->size(); i += 2) {
            const int alto = valor_hex((*h)[i]), baixo = valor_hex((*h)[i + 1]);
            if (alto < 0 || baixo < 0) falhar(onde_item, "\"hex\" só pode ter dígitos hexadecimais");
            // Each pair makes one byte from the high digit times 16 plus the low digit. For
            // example "4a" gives 4*16+10 = 74 and "6B" gives 6*16+11 = 107.
            bytes.push_back(static_cast<char>(alto * 16 + baixo));
        }
        return bytes;
    }
    // The path is joined to the seed's folder. Under std::filesystem rules, an absolute caminho
    // replaces base completely.
    const std::filesystem::path caminho = base / *c;
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) falhar(onde_item, "não foi possível ler " + caminho.string());
    // The file is opened in binary mode and read to its end, so no bytes are changed by newline
    // translation.
    return std::string(std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>());
}

// Reads the bundles. Unlike the account's own items, their "pasta" is a folder name given as text,
// and they are stored as values in e.pacotes and not through the semear_ calls.
void ler_pacotes(EstadoDuplo& e, const ContaDuplo& conta, const Json& semente, const std::filesystem::path& base) {
    const Json& pacotes = lista(semente, "pacotes");
    for (std::size_t i = 0; i < pacotes.size(); ++i) {
        const std::string o = onde("pacotes", i);
        const Json& item = objeto(pacotes[i], o);
        PacoteDuplo p;
        const auto identificador = texto_opcional(item, o, "identificador");
        const auto nome = texto_opcional(item, o, "nome");
        // Exactly one of the two may be present: giving both, or giving neither, fails.
        if (identificador.has_value() == nome.has_value()) falhar(o, "informe \"identificador\" ou \"nome\"");
        // A bundle given by nome gets the account's apelido as a prefix. For example apelido
        // "demo" and nome "cozinha" give "demo.cozinha".
        p.identificador = identificador ? *identificador : conta.apelido + "." + *nome;
        // A prefixed nome always contains a dot, so in practice only a given identificador can
        // fail this check.
        if (p.identificador.find('.') == std::string::npos) falhar(o, "o identificador é apelido.nome");
        // The search covers every bundle already in the state, including ones that earlier seeds
        // added and ones from earlier in this seed, because each bundle is pushed as soon as it
        // has been read.
        for (const auto& outro : e.pacotes)
            if (outro.identificador == p.identificador) falhar(o, "identificador repetido: " + p.identificador);
        p.descricao = texto_opcional(item, o, "descricao");
        p.sistema = booleano(item, o, "sistema");
        p.com_pastas = booleano(item, o, "com_pastas");
        p.codigo = texto_opcional(item, o, "codigo");
        p.publico = booleano(item, o, "publico");
        const Json& favoritos = lista(item, "favoritos");
        for (std::size_t k = 0; k < favoritos.size(); ++k) {
            const std::string ok = o + "." + onde("favoritos", k);
            const Json& f = objeto(favoritos[k], ok);
            p.favoritos.push_back({texto(f, ok, "titulo", true), texto(f, ok, "url", true), texto_opcional(f, ok, "pasta")});
        }
        const Json& notas = lista(item, "notas");
        for (std::size_t k = 0; k < notas.size(); ++k) {
            const std::string ok = o + "." + onde("notas", k);
            const Json& n = objeto(notas[k], ok);
            p.notas.push_back({texto(n, ok, "titulo", true), texto(n, ok, "conteudo", false), texto_opcional(n, ok, "pasta")});
        }
        const Json& arquivos = lista(item, "arquivos");
        for (std::size_t k = 0; k < arquivos.size(); ++k) {
            const std::string ok = o + "." + onde("arquivos", k);
            const Json& a = objeto(arquivos[k], ok);
            // The bytes are read before the type because the default type is detected from them.
            // They are moved only after tipo has been computed.
            std::string bytes = bytes_do_arquivo(a, ok, base);
            // When tipo is absent, the type comes from detectar_tipo, with
            // application/octet-stream used when detection finds nothing.
            std::string tipo = texto(a, ok, "tipo", false, detectar_tipo(bytes).value_or("application/octet-stream"));
            // The members of a braced list are evaluated from left to right, so a missing nome is
            // reported only after the bytes have been read and checked.
            p.arquivos.push_back({texto(a, ok, "nome", true), std::move(bytes), std::move(tipo), texto_opcional(a, ok, "pasta")});
        }
        e.pacotes.push_back(std::move(p));
    }
}

// Fills one account in a fixed order: the account and its quota, then keys, folders, bookmarks,
// notes, files and finally bundles. Folders must come before the three kinds of item that refer to
// them.
void ler_semente(EstadoDuplo& e, const Json& semente, const std::filesystem::path& base) {
    if (!semente.is_object()) falhar("semente", "deve ser um objeto JSON");
    // The account is looked up through whatever texto returns. When apelido is absent or null,
    // that is the default empty text.
    ContaDuplo& conta = e.conta(texto(semente, "semente", "apelido", false));
    // The quota is only changed when the seed gives one, so the account's current quota stays
    // otherwise.
    if (const auto cota = numero_opcional(semente, "semente", "cota")) conta.cota = *cota;

    const Json& chaves = lista(semente, "chaves");
    for (std::size_t i = 0; i < chaves.size(); ++i) {
        const std::string o = onde("chaves", i);
        const Json& item = objeto(chaves[i], o);
        ChaveApi chave;
        chave.texto = texto(item, o, "texto", true);
        // A key's text is also its index in e.chaves, so an empty text is rejected here.
        if (chave.texto.empty()) falhar(o, "\"texto\" não pode ser vazio");
        chave.apelido = conta.apelido;
        // The default is the key's own initial name, so an absent "nome" keeps what ChaveApi
        // starts with.
        chave.nome = texto(item, o, "nome", false, chave.nome);
        // The current permissions are replaced only when the member exists. A null "permissoes" is
        // rejected here, unlike the other optional members, because null is not an array.
        if (const Json* p = membro(item, "permissoes")) {
            if (!p->is_array()) falhar(o, "\"permissoes\" deve ser uma lista de textos");
            chave.permissoes.clear();
            for (const auto& escopo : *p) {
                if (!escopo.is_string()) falhar(o, "\"permissoes\" deve ser uma lista de textos");
                chave.permissoes.push_back(escopo.get<std::string>());
            }
        }
        chave.expira_em = texto_opcional(item, o, "expira_em");
        // Indexing by text means that a key whose text repeats an earlier one replaces it and is
        // not added beside it.
        e.chaves[chave.texto] = std::move(chave);
    }

    std::map<std::uint64_t, std::uint64_t> pastas;  // seed id -> double id
    // The lambda captures the map by reference. It is defined before the folder loop but only
    // called after it, so at that point it sees every folder that has been seeded. An absent or
    // null "pasta" leaves the item outside any folder.
    const auto pasta_de = [&](const Json& item, const std::string& o) -> std::optional<std::uint64_t> {
        const auto ref = numero_opcional(item, o, "pasta");
        if (!ref) return std::nullopt;
        const auto it = pastas.find(*ref);
        if (it == pastas.end()) falhar(o, "a pasta " + std::to_string(*ref) + " não está entre as pastas da semente");
        return it->second;
    };

    const Json& lista_pastas = lista(semente, "pastas");
    for (std::size_t i = 0; i < lista_pastas.size(); ++i) {
        const std::string o = onde("pastas", i);
        const Json& item = objeto(lista_pastas[i], o);
        const auto id = numero_opcional(item, o, "id");
        if (!id) falhar(o, "falta \"id\"");
        // A repeated seed id fails. Without this check, it would silently point later references
        // at the second folder.
        if (pastas.contains(*id)) falhar(o, "id repetido: " + std::to_string(*id));
        std::optional<std::uint64_t> pai;
        // A parent has to be looked up among the folders already read. A folder therefore cannot
        // be its own parent and cycles cannot form, because its id is inserted into the map only
        // after its parent is resolved.
        if (const auto ref = numero_opcional(item, o, "pai")) {
            const auto it = pastas.find(*ref);
            if (it == pastas.end()) falhar(o, "a pasta mãe " + std::to_string(*ref) + " deve vir antes");
            pai = it->second;
        }
        // The map keeps the double's id, not the seed's id, so children and items are attached to
        // the real folder.
        pastas[*id] = e.semear_pasta(conta, texto(item, o, "nome", true), pai);
    }

    const Json& favoritos = lista(semente, "favoritos");
    for (std::size_t i = 0; i < favoritos.size(); ++i) {
        const std::string o = onde("favoritos", i);
        const Json& item = objeto(favoritos[i], o);
        FavoritoDuplo f;
        f.titulo = texto(item, o, "titulo", true);
        f.url = texto(item, o, "url", true);
        f.pasta = pasta_de(item, o);
        // Absent times are passed on as the empty default of texto.
        f.criado_em = texto(item, o, "criado_em", false);
        f.atualizado_em = texto(item, o, "atualizado_em", false);
        e.semear_favorito(conta, std::move(f));
    }

    const Json& notas = lista(semente, "notas");
    for (std::size_t i = 0; i < notas.size(); ++i) {
        const std::string o = onde("notas", i);
        const Json& item = objeto(notas[i], o);
        NotaDuplo n;
        n.titulo = texto(item, o, "titulo", true);
        n.conteudo = texto(item, o, "conteudo", false);
        n.pasta = pasta_de(item, o);
        n.atualizada_em = texto(item, o, "atualizada_em", false);
        e.semear_nota(conta, std::move(n));
    }

    const Json& arquivos = lista(semente, "arquivos");
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        const std::string o = onde("arquivos", i);
        const Json& item = objeto(arquivos[i], o);
        ArquivoDuplo a;
        a.nome = texto(item, o, "nome", true);
        a.bytes = bytes_do_arquivo(item, o, base);
        a.pasta = pasta_de(item, o);
        // No type is detected here: an absent "tipo" is passed to semear_arquivo as the empty
        // default, unlike bundle files.
        a.tipo = texto(item, o, "tipo", false);
        a.criado_em = texto(item, o, "criado_em", false);
        e.semear_arquivo(conta, std::move(a));
    }

    ler_pacotes(e, conta, semente, base);
}

// Built-in demonstration seed. Its folders are listed so that each parent comes before its
// children, some bookmarks and notes have no folder, and its files use both "texto" and "hex". Its
// bundles show both "identificador" and "nome", and they refer to folders by name.
constexpr const char* DEMONSTRACAO = R"json({
  "pastas": [
    {"id": 1, "nome": "Desenvolvimento"},
    {"id": 2, "nome": "C++", "pai": 1},
    {"id": 3, "nome": "Leituras"},
    {"id": 4, "nome": "Receitas"},
    {"id": 5, "nome": "Estudos"},
    {"id": 6, "nome": "Bibliotecas", "pai": 2},
    {"id": 7, "nome": "Ferramentas", "pai": 1},
    {"id": 8, "nome": "Fotos"}
  ],
  "favoritos": [
    {"titulo": "Referência de C++", "url": "https://en.cppreference.com/", "pasta": 2, "criado_em": "2025-01-10T09:00:00Z"},
    {"titulo": "Documentação do CMake", "url": "https://cmake.org/cmake/help/latest/", "pasta": 1, "criado_em": "2025-01-11T10:30:00Z"},
    {"titulo": "Debian", "url": "https://www.debian.org/", "pasta": 1, "criado_em": "2025-01-12T08:15:00Z"},
    {"titulo": "Wikipédia em português", "url": "https://pt.wikipedia.org/", "pasta": 3, "criado_em": "2025-02-01T20:00:00Z"},
    {"titulo": "Projeto Gutenberg", "url": "https://www.gutenberg.org/", "pasta": 3, "criado_em": "2025-02-03T21:45:00Z"},
    {"titulo": "Pão de queijo mineiro", "url": "https://pt.wikibooks.org/wiki/Livro_de_receitas/P%C3%A3o_de_queijo", "pasta": 4, "criado_em": "2025-02-10T12:00:00Z"},
    {"titulo": "Previsão do tempo", "url": "https://portal.inmet.gov.br/", "criado_em": "2025-03-01T07:30:00Z"},
    {"titulo": "Boost", "url": "https://www.boost.org/", "pasta": 6, "criado_em": "2025-01-13T09:00:00Z"},
    {"titulo": "{fmt}", "url": "https://fmt.dev/", "pasta": 6, "criado_em": "2025-01-13T09:05:00Z"},
    {"titulo": "Compiler Explorer", "url": "https://godbolt.org/", "pasta": 7, "criado_em": "2025-01-14T14:00:00Z"},
    {"titulo": "regex101", "url": "https://regex101.com/", "pasta": 7, "criado_em": "2025-01-14T14:10:00Z"},
    {"titulo": "Git: manual de referência", "url": "https://git-scm.com/docs", "pasta": 7, "criado_em": "2025-01-15T08:00:00Z"},
    {"titulo": "Machado de Assis: obra completa", "url": "http://machado.mec.gov.br/", "pasta": 3, "criado_em": "2025-02-04T22:00:00Z"},
    {"titulo": "Khan Academy", "url": "https://pt.khanacademy.org/", "pasta": 5, "criado_em": "2025-02-18T19:00:00Z"}
  ],
  "notas": [
    {"titulo": "Lista de compras", "pasta": 4, "atualizada_em": "2025-03-02T18:00:00Z",
     "conteudo": "- [ ] polvilho azedo\n- [ ] queijo meia cura\n- [x] ovos\n- [ ] leite"},
    {"titulo": "Ideias para o fim de semana", "atualizada_em": "2025-03-03T09:10:00Z",
     "conteudo": "# Fim de semana\n\nVisitar o **mercado municipal** e testar a receita de pão de queijo.\n\n1. Acordar cedo\n2. Feira\n3. Cinema"},
    {"titulo": "Resumo: ponteiros inteligentes", "pasta": 5, "atualizada_em": "2025-02-20T16:40:00Z",
     "conteudo": "`std::unique_ptr` tem um dono só; `std::shared_ptr` conta referências.\n\n> Prefira `std::make_unique`."},
    {"titulo": "Comandos do dia a dia", "pasta": 7, "atualizada_em": "2025-03-04T08:20:00Z",
     "conteudo": "## Git\n\n```\ngit switch -c tarefa\ngit commit -am \"mensagem\"\n```\n\n### Atalhos\n\n| tecla | faz |\n|---|---|\n| Ctrl+R | busca no histórico |\n\nVeja o [manual do Git](https://git-scm.com/docs) e **nunca** faça `push --force` na *main*."}
  ],
  "arquivos": [
    {"nome": "manual.pdf", "pasta": 5, "criado_em": "2025-02-21T11:00:00Z",
     "texto": "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj\n4 0 obj << /Length 38 >> stream\nBT /F1 18 Tf 20 40 Td (Korvane) Tj ET\nendstream endobj\n5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
    {"nome": "ponto.gif", "criado_em": "2025-02-22T11:00:00Z",
     "hex": "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b"},
    {"nome": "xadrez.png", "pasta": 8, "criado_em": "2025-03-05T17:30:00Z",
     "hex": "89504e470d0a1a0a0000000d494844520000000c0000000c0802000000d917cbb0000000214944415478da63b0fddf04412c5c6c108429c2403d4578e4e022545434ac7d07009c438311e11e1a9b0000000049454e44ae426082"}
  ],
  "pacotes": [
    {"identificador": "korvane.ferramentas-dev", "descricao": "Ferramentas para quem programa", "sistema": true,
     "favoritos": [
       {"titulo": "Referência de C++", "url": "https://en.cppreference.com/", "pasta": "Referências"},
       {"titulo": "Compiler Explorer", "url": "https://godbolt.org/", "pasta": "Ferramentas"},
       {"titulo": "regex101", "url": "https://regex101.com/", "pasta": "Ferramentas"}
     ]},
    {"identificador": "korvane.leitura", "descricao": "Leitura em português", "sistema": true,
     "favoritos": [
       {"titulo": "Domínio Público", "url": "http://www.dominiopublico.gov.br/"},
       {"titulo": "Projeto Gutenberg", "url": "https://www.gutenberg.org/"}
     ]},
    {"nome": "estudos", "descricao": "Material de estudo com notas", "com_pastas": true,
     "favoritos": [{"titulo": "Khan Academy", "url": "https://pt.khanacademy.org/", "pasta": "Estudos"}],
     "notas": [{"titulo": "Plano de estudos", "conteudo": "- [ ] álgebra\n- [ ] geometria", "pasta": "Estudos"}]},
    {"nome": "cozinha", "descricao": "Receitas de casa",
     "favoritos": [
       {"titulo": "Pão de queijo mineiro", "url": "https://pt.wikibooks.org/wiki/Livro_de_receitas/P%C3%A3o_de_queijo", "pasta": "Receitas"}
     ]}
  ]
})json";

}  // namespace

// Loads the seed into a copy of the whole state, and the copy replaces estado only when loading
// succeeds. Because of this, a failure partway through leaves no half-seeded state behind. Errors
// become the message of the unexpected result.
std::expected<void, std::string> aplicar_semente(EstadoDuplo& estado, const Json& semente, const std::filesystem::path& pasta_base) {
    EstadoDuplo copia = estado;
    try {
        ler_semente(copia, semente, pasta_base);
    } catch (const ErroSemente& erro) {
        // Seed errors come first because ErroSemente is not a std::exception.
        return std::unexpected(erro.texto);
    } catch (const std::exception& erro) {
        // This catches everything that is a std::exception, such as what the Json type or the
        // semear_ calls throw. Exceptions of any other type still leave this function.
        return std::unexpected(std::string(erro.what()));
    }
    // The copy is moved back only after ler_semente has finished without throwing.
    estado = std::move(copia);
    return {};
}

// The text is parsed only once, on the first call, because it is a function-local static, whose
// initialisation C++ makes thread-safe. The returned reference stays valid for the whole program.
const Json& semente_demonstracao() {
    static const Json semente = Json::parse(DEMONSTRACAO);
    return semente;
}

}  // namespace korvane::teste
