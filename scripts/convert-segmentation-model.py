#!/usr/bin/python3
"""Turns a float16 ONNX segmentation graph into the float32 graph OpenCV's dnn
module loads: every float16 weight and constant becomes float32, casts to
float16 become casts to float32, and only the first output is kept.

Usage: convert-segmentation-model.py <in.onnx> <out.onnx>
Needs Debian's python3-onnx and python3-numpy.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, numpy_helper


def to_float32(tensor):
    if tensor.data_type != TensorProto.FLOAT16:
        return tensor
    values = numpy_helper.to_array(tensor).astype(np.float32)
    return numpy_helper.from_array(values, tensor.name)


def topologically_sorted(graph):
    """The nodes in an order where each comes after the producers of its inputs."""
    known = {i.name for i in graph.input} | {t.name for t in graph.initializer} | {""}
    pending = list(graph.node)
    ordered = []
    while pending:
        ready = [n for n in pending if all(i in known for i in n.input)]
        if not ready:
            raise SystemExit("the graph has a cycle or an input nothing produces")
        for node in ready:
            ordered.append(node)
            known.update(node.output)
        pending = [n for n in pending if not any(n is r for r in ready)]
    return ordered


def main(source, target):
    model = onnx.load(source)
    graph = model.graph
    converted = [to_float32(t) for t in graph.initializer]
    del graph.initializer[:]
    graph.initializer.extend(converted)
    for node in graph.node:
        for attribute in node.attribute:
            if node.op_type == "Cast" and attribute.name == "to" and attribute.i == TensorProto.FLOAT16:
                attribute.i = TensorProto.FLOAT
            if attribute.type == onnx.AttributeProto.TENSOR and attribute.t.data_type == TensorProto.FLOAT16:
                attribute.t.CopyFrom(to_float32(attribute.t))
    for info in list(graph.value_info) + list(graph.input) + list(graph.output):
        if info.type.tensor_type.elem_type == TensorProto.FLOAT16:
            info.type.tensor_type.elem_type = TensorProto.FLOAT
    del graph.output[1:]
    ordered = topologically_sorted(graph)
    del graph.node[:]
    graph.node.extend(ordered)
    onnx.checker.check_model(model)
    onnx.save(model, target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
