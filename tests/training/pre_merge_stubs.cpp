// TEMPORARY: definitions that live in the machine and kernel sources of the svm-core branch. They
// let the training tests link until that branch is merged; delete this file then.
#include "kernels/kernel.h"
#include "svm/machine.h"

Kernel::Kernel(SVM* m) : machine(m) { m->setKernel(this); }
void KernelDeleter::operator()(Kernel* kernel) const noexcept { delete kernel; }
SVM::~SVM() = default;
int SVM::setOption(const std::string&, const std::string&) { return 17; }
int StandardSVM::setOption(const std::string& name, const std::string& value) {
  return SVM::setOption(name, value);
}
