#include "tools/vtxsim/status_system.h"

namespace vtxsim {

std::uint8_t StatusSystem::readEsr() {
    std::uint8_t value = esr_;
    esr_ = 0;
    return value;
}

void StatusSystem::raiseQuestionable(std::uint16_t bits) {
    quesCondition_ |= bits;
    quesEvent_ |= bits;
}

std::uint16_t StatusSystem::readQuestionableEvent() {
    std::uint16_t value = quesEvent_;
    quesEvent_ = 0;
    return value;
}

void StatusSystem::clearEvents() {
    esr_ = 0;
    quesEvent_ = 0;
}

std::uint8_t StatusSystem::summary(Queues queues) const {
    std::uint8_t stb = 0;
    if (queues.errorAvailable) stb |= kStbEav;
    if (quesEvent_ & quesEnable_) stb |= kStbQues;
    if (queues.messageAvailable) stb |= kStbMav;
    if (esr_ & ese_) stb |= kStbEsb;
    return stb;
}

void StatusSystem::update(Queues queues) {
    bool wanted = (summary(queues) & sre_) != 0;
    if (wanted && !wanted_) rqs_ = true;
    if (!wanted) rqs_ = false;
    wanted_ = wanted;
}

std::uint8_t StatusSystem::statusByte(Queues queues) const {
    std::uint8_t stb = summary(queues);
    return (stb & sre_) ? stb | kStbRqs : stb;
}

std::uint8_t StatusSystem::serialPoll(Queues queues) {
    update(queues);
    std::uint8_t stb = summary(queues);
    if (rqs_) stb |= kStbRqs;
    rqs_ = false;
    return stb;
}

}  // namespace vtxsim
