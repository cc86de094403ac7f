#!/usr/bin/python3
"""scikit-learn's SVC (one-vs-one, LIBSVM inside) on the generated study's LIBSVM files, for the
accuracy beside norrigan's and svm-predict's.
  /usr/bin/python3 sklearn_svc.py TRAIN.libsvm TEST.libsvm GENES C
Prints one line: "accuracy A support_vectors N train_s T predict_s P" (A a fraction, N the
distinct support vectors over all pairs, T and P wall seconds)."""
import sys
import time

from sklearn.datasets import load_svmlight_file
from sklearn.svm import SVC


def main(train_path, test_path, genes, c):
    x_train, y_train = load_svmlight_file(train_path, n_features=genes)
    x_test, y_test = load_svmlight_file(test_path, n_features=genes)
    # The same settings as svm-train -t 0 -c C -e 0.001 -m 100.
    model = SVC(kernel="linear", C=c, tol=1e-3, cache_size=100, decision_function_shape="ovo")
    start = time.perf_counter()
    model.fit(x_train, y_train)
    trained = time.perf_counter()
    predicted = model.predict(x_test)
    done = time.perf_counter()
    accuracy = float((predicted == y_test).mean())
    print(f"accuracy {accuracy:.6f} support_vectors {int(model.n_support_.sum())} "
          f"train_s {trained - start:.3f} predict_s {done - trained:.3f}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
