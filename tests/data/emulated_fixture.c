/* A small 32-bit DLL whose routines misbehave on purpose, for the emulated-module tests. Built by the win32 preset
   (tests/data/CMakeLists.txt), exported by undecorated name (--kill-at). */
typedef unsigned int u32;
typedef void(__stdcall* Service1)(u32);
typedef void(__stdcall* Service3)(u32, u32, u32);

__declspec(dllexport) void** Services;                  /* written by the test, as the host writes ImportTable */
__declspec(dllexport) void* SelfPointer = &SelfPointer; /* an absolute address: relocated at load */
__declspec(dllexport) volatile double Operand = 3.0;

int __stdcall LibraryMain(void* instance, u32 reason, void* reserved) {
  (void)instance;
  (void)reserved;
  return reason < 4 ? 1 : 0;
}

__declspec(dllexport) u32 __stdcall Add2(u32 a, u32 b) { return a + b; }
__declspec(dllexport) u32 __cdecl CdeclAdd2(u32 a, u32 b) { return a + b; }
__declspec(dllexport) u32 __stdcall Spin(u32 a) {
  for (;;) __asm__ volatile("" : "+r"(a));
}
__declspec(dllexport) u32 __stdcall ReadAt(u32 address) { return *(volatile u32*)address; }
__declspec(dllexport) u32 __stdcall WriteAt(u32 address) {
  *(volatile u32*)address = 1;
  return 0;
}
__declspec(dllexport) u32 __stdcall JumpTo(u32 address) { return ((u32(__stdcall*)(void))address)(); }
__declspec(dllexport) u32 __stdcall Divide(u32 a, u32 b) { return a / b; }
__declspec(dllexport) u32 __stdcall SelfAddress(void) { return (u32)&SelfPointer; }
__declspec(dllexport) double __stdcall Half(u32 a) { return a / 2.0; }
/* Exact only at 53-bit precision: a 24-bit control word would round it to single precision. */
__declspec(dllexport) double __stdcall Third(void) { return 1.0 / Operand; }

__declspec(dllexport) void __stdcall CallService1(u32 slot, u32 a) { ((Service1)Services[slot])(a); }
__declspec(dllexport) void __stdcall CallService3(u32 slot, u32 a, u32 b, u32 c) {
  ((Service3)Services[slot])(a, b, c);
}

/* Hand-written so that no compiler tidies up the faults. */
__declspec(dllexport) __attribute__((naked)) u32 __stdcall RemovesTooMuch(u32 a __attribute__((unused))) {
  __asm__("movl 4(%esp), %eax\n\tret $8");
}
__declspec(dllexport) __attribute__((naked)) u32 __stdcall ClobbersEbx(void) {
  __asm__("movl $7, %ebx\n\tmovl $0, %eax\n\tret");
}
__declspec(dllexport) __attribute__((naked)) double __stdcall LeavesTwo(void) { __asm__("fld1\n\tfld1\n\tret"); }
__declspec(dllexport) __attribute__((naked)) u32 __stdcall LeavesOne(void) {
  __asm__("fld1\n\txorl %eax, %eax\n\tret");
}
__declspec(dllexport) __attribute__((naked)) void __stdcall SinglePrecision(void) {
  __asm__("pushl $0x007f\n\tfldcw (%esp)\n\taddl $4, %esp\n\tret");
}

/* Instructions only a system or a driver runs, each as the whole of a routine. */
#define SYSTEM_ROUTINE(name, code) \
  __declspec(dllexport) __attribute__((naked)) u32 __stdcall name(void) { __asm__(code "\n\tret"); }
SYSTEM_ROUTINE(Syscall, "syscall")
SYSTEM_ROUTINE(Sysenter, "sysenter")
SYSTEM_ROUTINE(InPort, "inb $0x60, %al")
SYSTEM_ROUTINE(OutPort, "outb %al, $0x80")
SYSTEM_ROUTINE(Cli, "cli")
SYSTEM_ROUTINE(MovCr0, "movl %cr0, %eax\n\tmovl %eax, %cr0")
SYSTEM_ROUTINE(Int80, "int $0x80")
SYSTEM_ROUTINE(Lgdt, "lgdt (%esp)")
SYSTEM_ROUTINE(Wrmsr, "wrmsr")
SYSTEM_ROUTINE(Hlt, "hlt")
/* Returns to its caller with its stack deeper than it was called with. */
__declspec(dllexport) __attribute__((naked)) u32 __stdcall ReturnsDeeper(void) {
  __asm__("subl $8, %esp\n\tmovl 8(%esp), %eax\n\tjmp *%eax");
}
