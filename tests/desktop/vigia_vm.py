# Loaded by gdb into a run of the program (gdb -x vigia_vm.py --args PROGRAM ...): every time a
# JavaScript VM is destroyed, tells whether the program's own code did it. The engine keeps its
# VMs and releases them from its own timers; a release that the program's code reaches (a
# callback of the program's, under the main loop's dispatch) destroys a VM the engine may still
# be using. Each such destruction is appended to the file in KORVANE_VIGIA_VM_SAIDA with the
# frames that led to it; destructions after the main loop has ended (the program quitting) do
# not count. The program never stops for it: gdb only looks and lets it go on.
import os
import sys

import gdb

saida = os.environ["KORVANE_VIGIA_VM_SAIDA"]
# Frames of the main loop itself: above them is the loop's caller, not the code that it called.
DESPACHO = ("g_main_dispatch", "g_main_context_dispatch", "g_main_context_dispatch_unlocked")


def do_programa(quadro):
    # A frame outside every shared library, with a symbol: the program's own code (code that the
    # engine made at run time has no symbol).
    return gdb.solib_name(quadro.pc()) is None and quadro.name() is not None


class DestruicaoDeVm(gdb.Breakpoint):
    def stop(self):
        quadros = []
        culpa = False
        quadro = gdb.newest_frame()
        while quadro is not None:
            nome = quadro.name() or "??"
            if nome in DESPACHO:
                break
            if nome == "main":
                return False  # quitting: the loop has ended
            proprio = do_programa(quadro)
            culpa = culpa or proprio
            quadros.append(("* " if proprio else "  ") + nome)
            quadro = quadro.older()
        if culpa:
            with open(saida, "a") as f:
                f.write("VM destruída pelo código do programa:\n" + "\n".join(quadros) + "\n\n")
        return False


gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("set debuginfod enabled off")
gdb.execute("set print thread-events off")
gdb.execute("set print inferior-events off")
# The engine signals its threads during garbage collection; the program must get them as usual.
for sinal in ("SIGUSR1", "SIGUSR2", "SIGPIPE", "SIGPWR", "SIGXCPU"):
    gdb.execute("handle %s nostop noprint pass" % sinal)
gdb.execute("set breakpoint pending on")
DestruicaoDeVm("JSC::VM::~VM", internal=False)
open(saida, "a").close()
gdb.execute("run")
# The program's own end status becomes gdb's.
codigo = gdb.parse_and_eval("$_exitcode")
if codigo.type.code == gdb.TYPE_CODE_VOID:
    # Stopped by a signal: where it came from goes to the standard error, then the program ends.
    sys.stderr.write(gdb.execute("bt 40", to_string=True))
    gdb.execute("kill")
    gdb.execute("quit 1")
gdb.execute("quit %d" % int(codigo))
