#!/usr/bin/python3
# Generates random arithmetic expressions in the evaluator's syntax with their values
# computed by Python's IEEE doubles and libm: one "<float.hex> <expression>" per line.
# Usage: expression_reference.py SEED COUNT
import math
import random
import sys
from fractions import Fraction

DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"
RADIANS_PER_DEGREE = 0.017453292519943295
DEGREES_PER_RADIAN = 57.29577951308232


def c_floor(x):
    # C's floor keeps the sign of a zero result (floor(-0.0) is -0.0); math.floor gives an int.
    r = float(math.floor(x))
    return math.copysign(r, x) if r == 0 else r


def c_ceil(x):
    r = float(math.ceil(x))
    return math.copysign(r, x) if r == 0 else r


def floored_remainder(a, b):
    # a - b * floor(a / b) rounded once, as a fused multiply-subtract gives it.
    q = math.floor(a / b)
    return float(Fraction(a) - Fraction(b) * q)


FUNCTIONS = {
    "sqrt": (1, math.sqrt),
    "exp": (1, math.exp),
    "log": (1, math.log),
    "pow": (2, math.pow),
    "sin": (1, math.sin),
    "cos": (1, math.cos),
    "tan": (1, math.tan),
    "asin": (1, math.asin),
    "acos": (1, math.acos),
    "atan": (1, math.atan),
    "atan2": (2, math.atan2),
    "sind": (1, lambda x: math.sin(x * RADIANS_PER_DEGREE)),
    "cosd": (1, lambda x: math.cos(x * RADIANS_PER_DEGREE)),
    "tand": (1, lambda x: math.tan(x * RADIANS_PER_DEGREE)),
    "dasin": (1, lambda x: math.asin(x) * DEGREES_PER_RADIAN),
    "dacos": (1, lambda x: math.acos(x) * DEGREES_PER_RADIAN),
    "datan": (1, lambda x: math.atan(x) * DEGREES_PER_RADIAN),
    "datan2": (2, lambda x, y: math.atan2(x, y) * DEGREES_PER_RADIAN),
    "floor": (1, c_floor),
    "ceil": (1, c_ceil),
}


class Generator:
    def __init__(self, rng):
        self.rng = rng

    def blank(self):
        return self.rng.choice(["", "", "", " ", "  ", "\t"])

    def digits(self, base, count):
        text = "".join(self.rng.choice(DIGITS[:base]) for _ in range(count))
        if self.rng.random() < 0.3:
            text = text.upper()
        return text

    def literal(self):
        # Every digit string stays below 2**53 and so does base**fraction_digits: the
        # digits accumulate exactly and one division rounds, as Python's int division does.
        kind = self.rng.choice(["decimal", "decimal", "fraction", "hex", "octal", "0t", "0b"])
        base = {"hex": 16, "octal": 8, "0b": self.rng.randint(2, 36)}.get(kind, 10)
        limit = int(53 / math.log2(base))
        whole_count = self.rng.randint(1, max(1, limit // 2))
        fraction_count = 0
        if kind == "fraction" or (kind != "decimal" and self.rng.random() < 0.4):
            fraction_count = self.rng.randint(0, limit - whole_count)
        whole = self.digits(base, whole_count)
        if kind in ("decimal", "fraction") and whole[0] == "0":
            whole = self.rng.choice("123456789") + whole[1:]
        fraction = self.digits(base, fraction_count)
        prefix = {"hex": "0x", "octal": "0", "0t": "0t", "0b": "0b%d:" % base}.get(kind, "")
        text = prefix + whole
        mantissa = int(whole + fraction, base)
        value = mantissa / base**fraction_count
        if fraction_count or self.rng.random() < 0.1:
            text += "." + fraction
        if base <= 14 and self.rng.random() < 0.3:
            sign = self.rng.choice(["", "+", "-"])
            n = self.rng.randint(0, 6)
            text += self.rng.choice("eE") + sign + str(n)
            scale = float(base**n)
            value = value / scale if sign == "-" else value * scale
        return text, value

    def primary(self, depth):
        choice = self.rng.random()
        if depth <= 0 or choice < 0.45:
            return self.literal()
        if choice < 0.55:
            name = self.rng.choice(["pi", "e"])
            return name, {"pi": math.pi, "e": math.e}[name]
        if choice < 0.75:
            text, value = self.expression(depth - 1)
            return "(" + self.blank() + text + self.blank() + ")", value
        name = self.rng.choice(sorted(FUNCTIONS))
        arity, function = FUNCTIONS[name]
        arguments = [self.expression(depth - 1) for _ in range(arity)]
        text = name + self.blank() + "(" + ("," + self.blank()).join(a[0] for a in arguments) + ")"
        return text, function(*(a[1] for a in arguments))

    def factor(self, depth):
        signs = "".join(self.rng.choice("+-") + self.blank() for _ in range(self.rng.choice([0, 0, 0, 1, 2])))
        text, value = self.primary(depth)
        if signs.count("-") % 2:
            value = -value
        text = signs + text
        if self.rng.random() < 0.15:
            exponent_text, exponent = self.factor(depth - 1)
            text += self.blank() + "^" + self.blank() + exponent_text
            value = math.pow(value, exponent)
        return text, value

    def term(self, depth):
        text, value = self.factor(depth)
        for _ in range(self.rng.choice([0, 0, 1, 2])):
            op = self.rng.choice("*/%")
            right_text, right = self.factor(depth)
            text += self.blank() + op + self.blank() + right_text
            if op == "*":
                value = value * right
            elif op == "/":
                value = value / right
            else:
                value = floored_remainder(value, right)
        return text, value

    def expression(self, depth):
        text, value = self.term(depth)
        for _ in range(self.rng.choice([0, 1, 1, 2, 3])):
            op = self.rng.choice("+-")
            right_text, right = self.term(depth)
            text += self.blank() + op + self.blank() + right_text
            value = value + right if op == "+" else value - right
        return text, value


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    generator = Generator(random.Random(seed))
    made = 0
    while made < count:
        try:
            text, value = generator.expression(3)
        except (ArithmeticError, ValueError):
            continue  # Python raises where IEEE gives an infinity or NaN: draw again
        if math.isnan(value):
            continue
        print("%s %s" % (value.hex(), text))
        made += 1


main()
